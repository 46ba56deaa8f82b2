// Draws the program's icon into the icon theme folder given (the committed
// one is desktop/icons): PNG files of every size and the SVG.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "gif_writer.h"
#include "icon.h"

namespace {
// Creates every folder on the way to `file`.
void make_folders(const std::string& file) {
    for (size_t i = file.find('/', 1); i != std::string::npos; i = file.find('/', i + 1))
        mkdir(file.substr(0, i).c_str(), 0755);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_icon FOLDER\n");
        return 2;
    }
    for (const auto& f : icon::IconFiles()) {
        const std::string path = std::string(argv[1]) + "/" + f.first;
        make_folders(path);
        if (f.second.empty() || !gifw::WriteFile(path, f.second)) {
            fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
