// Command line of Tapscope.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "tapscopecore.h"

// Returns the characters before the first '$', the length found as the distance from the start to
// that '$'.
std::string versionText()
{
    const char *text = "MULTIPLE LABELS $";
    return std::string(text, strchr(text, '$') - text);
}

namespace
{

// atoi's number made non-negative; done in 64 bits so that INT_MIN has one.
long long absoluteArg(const char *arg)
{
    return llabs(static_cast<long long>(atoi(arg)));
}

// Makes the number non-negative, then limits it to cap. With cap 15, "-20" gives 20 and then 15,
// and "7" stays 7.
int capped(const char *arg, long long cap)
{
    long long v = absoluteArg(arg);
    return static_cast<int>(v > cap ? cap : v);
}

void printHelp(FILE *err, const char *program)
{
    fprintf(err, "This X11 program can be used to test KLV200 devices. Version: %s\n",
            versionText().c_str());
    fputs("The following options are accepted (before the device </dev/input/eventX>)\n"
          "-c Draw cross-hairs\n"
          "-d Set the delay before screen cleared (0 => no clearing)\n"
          "-f Draw full screen, boarderless\n"
          "-g Set the background grid spacing (0 or 50)\n"
          "-l Log touch contact reports to stderr\n"
          "-o Display touch co-ordinates on-screen\n"
          "-r Report the device on console\n"
          "-s Set the point Spot size drawn (1-6)\n"
          "-w Set the line width (0-15, 0 => no lines joining points)\n"
          "-y Set the Y offset added to the location to correct for known offsets\n"
          "-M Provide a Max Touches value to be displayed in title\n",
          err);
    fprintf(err, "Usage (when root): %s <options> /dev/input/inputX\n", program);
}

} // namespace

int parseOptions(int argc, char **argv, TapscopeOptions &options, const char **device, FILE *err)
{
    // '+': the device ends the options; later arguments stay where they are.
    static const char kOptions[] = "+cfhlord:g:s:w:x:y:M:";
    // getopt prints nothing itself. Both an unknown option and a missing argument come back as '?'
    // and are reported by the default case on err.
    opterr = 0;
    optind = 0; // full reset, so that a second parse starts afresh
    int c;
    while ((c = getopt(argc, argv, kOptions)) != -1) {
        switch (c) {
        case 'c':
            options.crossHairs = true;
            break;
        case 'd':
            // Any sign is dropped, so "-d -5" waits 5 seconds, and 0 still turns clearing off.
            options.clearDelay = absoluteArg(optarg);
            break;
        case 'f':
            options.fullScreen = true;
            break;
        case 'g':
            options.gridDivisions = absoluteArg(optarg);
            break;
        case 'h':
            // The help stops the parse at once, and options after -h are never read.
            printHelp(err, argv[0]);
            return kExitOk;
        case 'l':
            options.log = true;
            break;
        case 'o':
            options.labels = true;
            break;
        case 'r':
            options.report = true;
            break;
        case 's':
            options.spotSize = capped(optarg, 15);
            break;
        case 'w':
            options.lineWidth = capped(optarg, 15);
            break;
        case 'x':
            // Unlike the other numeric options, the offsets keep their sign, so a negative value
            // moves contacts left or up.
            options.xOffset = atoi(optarg);
            break;
        case 'y':
            options.yOffset = atoi(optarg);
            break;
        case 'M': {
            long long v = absoluteArg(optarg);
            // A value above kMaxTouches (40) is ignored, so "-M 50" leaves maxTouches as it was
            // (-1 unless given before).
            if (v <= kMaxTouches) options.maxTouches = static_cast<int>(v);
            break;
        }
        default: {
            // getopt hands bytes above 0x7f over as negative chars.
            unsigned char opt = static_cast<unsigned char>(optopt);
            // The check for a non-zero opt is needed because strchr finds the terminating '\0' and
            // would report a missing argument for character 0.
            if (opt && strchr("dgswxyM", opt))
                fprintf(err, "Option -%c requires an argument.\n", opt);
            else if (isprint(opt))
                fprintf(err, "Unknown option `-%c'.\n", opt);
            else
                fprintf(err, "Unknown option character `\\x%x'.\n", opt);
            // kExitRefused is returned for both an unknown option and a missing argument, and
            // nothing after it is parsed.
            return kExitRefused;
        }
        }
    }
    *device = optind < argc ? argv[optind] : nullptr;
    return -1;
}

std::string windowTitle(const TapscopeOptions &options)
{
    char title[120];
    // A negative value means -M was not accepted, so the title names only the maximum.
    if (options.maxTouches < 0)
        snprintf(title, sizeof title, "Touch Test - This device supports a maximum of %d touches",
                 kMaxTouches);
    else
        snprintf(title, sizeof title,
                 "Touch Test - this device is configured to detect %d touches out of a maximum "
                 "of %d touches.",
                 options.maxTouches, kMaxTouches);
    // The char array becomes a std::string. snprintf has already cut the text to 119 characters if
    // it were longer.
    return title;
}
