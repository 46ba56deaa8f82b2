// make_pictures: draws the bundled pictures and writes them into DIR
// (data/ of the source tree): tessel.gif, tessel-double.gif and
// tessel-photo.png.
#include <cstdio>
#include <string>

#include "scenes.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_pictures DIR\n");
        return 2;
    }
    for (const auto& file : gifw::BundledPictures()) {
        std::string path = std::string(argv[1]) + "/" + file.first;
        if (!gifw::WriteFile(path, file.second)) {
            fprintf(stderr, "make_pictures: cannot write %s\n", path.c_str());
            return 1;
        }
        printf("%s: %zu bytes\n", path.c_str(), file.second.size());
    }
    return 0;
}
