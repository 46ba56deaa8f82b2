// Reads saved-game texts taken from the input and aborts when the reader
// breaks its promises: every problem is described on one line, and a text
// it accepts writes back to a text that reads again to the same game.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "save/save_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    for (int check_sum = 0; check_sum <= 1; check_sum++) {
        SavedGame game;
        SaveProblem problem;
        if (!read_save(text, size, &game, &problem, check_sum)) {
            if (problem.error == SaveError::none) abort();
            if (describe(problem).find('\n') != std::string::npos) abort();
            continue;
        }
        if (game.groups.empty() || game.across * game.down > kSaveMaxTiles) abort();
        const std::string again = write_save(game);
        SavedGame back;
        if (!read_save(again.data(), again.size(), &back, &problem)) abort();
        if (write_save(back) != again) abort();
    }
    return 0;
}
