// The converter runs of an operation: one child per slot, the bar advanced before each.
#include "ops/converter_runs.h"

#include <cstdio>

#include "ops/messages.h"
#include "ops/progress.h"
#include "platform/proc.h"
#include "ui/console.h"
#include "ui/settings.h"
#include "ui/window.h"

// Runs the converter as a child process once per slot and turns its exit code into 0 or -1.
// convert_slots shares one lookup among its runs, while run_converter looks up afresh at each
// call. convert_slots expects its caller to have entered the DOOM directory and opened the
// progress window; it restores the saved directory itself on both ways out.
int16_t slot_count() { return registered_version != 0 ? SOUNDS_REGISTERED : SOUNDS_SHAREWARE; }

ConverterProgram find_converter() {
    ConverterProgram converter;
    converter.found = proc_find_program(CONVERTER_NAME, &converter.path);
    return converter;
}

int16_t run_found_converter(const ConverterProgram& converter, int16_t slot, const char* mode,
                            const char* slot_file) {
    // A missing converter counts as a failed run, so convert_slots reports it at slot 1 without
    // starting a child.
    if (!converter.found) return -1;
    char slot_text[8];
    std::snprintf(slot_text, sizeof slot_text, "%d", slot);
    const char* const argv[] = {CONVERTER_NAME, slot_text, mode, slot_file, "-q", nullptr};
    console_suspend();
    int result = proc_run(converter.path, argv);
    console_resume();
    return result == 0 ? 0 : -1;
}

int16_t run_converter(int16_t slot, const char* mode, const char* slot_file) {
    return run_found_converter(find_converter(), slot, mode, slot_file);
}

void convert_slots(const SavedDirectory* saved, int16_t count, const char* mode,
                   const char* extension, const char* success_message) {
    char slot_file[OPERATION_TEXT_SIZE];
    const ConverterProgram converter = find_converter();
    for (int16_t i = 0; i < count; ++i) {
        // Share done before this run, rounded down: with 49 slots the last, i = 48, gives 97, so
        // the loop stops short of 100.
        show_progress(static_cast<int16_t>(i * 100 / count));
        std::snprintf(slot_file, sizeof slot_file, SLOT_FILE_FORMAT, sound_directory(), i + 1,
                      extension);
        if (run_found_converter(converter, static_cast<int16_t>(i + 1), mode, slot_file) != 0) {
            message_box(CONVERTER_FAILED_MESSAGE, FATAL_ERROR_TITLE);
            restore_directory(saved);
            return;
        }
    }
    restore_directory(saved);
    message_box(success_message, SUCCESS_TITLE);
}
