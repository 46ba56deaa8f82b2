/*
 * Expands the settings list once into definitions and once into assignments, so a new row needs no
 * edit here.
 */
#include "base/settings.h"

#define TESSEL_DEFINE_SETTING(type, name, initial, option, meaning) type name;
TESSEL_SETTINGS(TESSEL_DEFINE_SETTING)
#undef TESSEL_DEFINE_SETTING

static char def_name[] = "mosaik";
static char def_file_opt[] = "-file";
static char def_file[] = TESSEL_DEFAULT_PICTURE;
// Laid out like a real argv, with a null pointer after the last of three words.
char* def_argv[4] = {def_name, def_file_opt, def_file, nullptr};

void reset_settings() {
#define TESSEL_RESET_SETTING(type, name, initial, option, meaning) name = initial;
    TESSEL_SETTINGS(TESSEL_RESET_SETTING)
#undef TESSEL_RESET_SETTING
}

// The defaults hold before main runs, as for any initialised global.
static const bool settings_ready = (reset_settings(), true);
