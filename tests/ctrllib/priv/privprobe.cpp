// Runs privilege and calibration-file operations named on the command line
// and prints every command the runner starts, so a test can run it as
// another user with stand-in tools and see exactly what happened.
//
//   priv_probe ACTION...   with ACTION one of
//     prefix | calfile PATH | delete FAMILY | serialconf DEVICE |
//     restart DEVICE | connect DEVICE | stop 0|1
// Output: "run: WORDS" for each command, "prefix: TEXT" or "result: N".
#include "fakecommands.h"
#include "kelctrl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

void result(int r)
{
    printf("result: %d\n", r);
}

} // namespace

int main(int argc, char **argv)
{
    set_command_hook([](const CommandArgv &a, unsigned, std::string *) -> std::optional<int> {
        printf("run: %s\n", joinArgv(a).c_str());
        fflush(stdout);
        return std::nullopt;
    });
    for (int i = 1; i < argc; ++i) {
        std::string act = argv[i];
        const char *arg = i + 1 < argc ? argv[i + 1] : "";
        if (act == "prefix") {
            const char *p = privilege_prefix();
            printf("prefix: %s\n", p ? p : "(none)");
            continue;
        }
        ++i;
        if (act == "calfile")
            result(write_calibration_file(arg, 1.5f, -0.25f, 12.75f, 0.001f, 0.99999f, -4095.5f));
        else if (act == "delete")
            result(select_device_family(unsigned(atoi(arg))) == 0 ? delete_calibration_file() : -9);
        else if (act == "serialconf")
            result(write_serial_screen_config(arg));
        else if (act == "restart")
            result(restart_serial_service(arg));
        else if (act == "connect")
            result(connect_serial_screen(arg));
        else if (act == "stop")
            result(stop_serial_service(strcmp(arg, "1") == 0));
        else {
            fprintf(stderr, "unknown action %s\n", act.c_str());
            return 2;
        }
        fflush(stdout);
    }
    return 0;
}
