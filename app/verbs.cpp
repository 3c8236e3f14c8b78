/*
 * Turns a command-line verb and its arguments into a controller action and an exit status: 0 on
 * success, and -1 or the library's nonzero code on failure. runVerb looks first at verbs added
 * through registerVerb. It then tries the built-in SET, GET and STATUS parameter verbs and the
 * SAVE and LOAD dialogs, refuses the other window verbs, and hands anything else to the command
 * language. The parameter verbs check their decimal arguments before any library call. SAVE and
 * LOAD check for a display before a dialog could wait for an answer.
 */
#include "verbs.h"

#include <QGuiApplication>
#include <QHash>

#include "configloaddialog.h"
#include "configsavedialog.h"
#include "consolebox.h"
#include "kelctrl.h"

#include <cstdio>

bool parseDecimal(const QString &text, unsigned max, unsigned *out)
{
    // Nine digits at most keep v in range: 999999999 fits in 32 bits, so the loop cannot wrap
    // before the max check. Empty text, a sign, spaces and hex digits are all refused.
    if (text.isEmpty() || text.size() > 9) return false;
    unsigned v = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        v = v * 10 + unsigned(c.unicode() - '0');
    }
    // max is inclusive: with 255, "255" passes and "256" fails. On any failure out is left
    // untouched.
    if (v > max) return false;
    *out = v;
    return true;
}

int runSetVerb(const QStringList &args)
{
    // args[0] is the verb itself, so the index and value are args[1] and args[2]; any extra
    // arguments are ignored.
    if (args.size() < 3) {
        fprintf(stderr, "Writing failed: Missing index or value\n");
        return -1;
    }
    unsigned id, value;
    if (!parseDecimal(args[1], 255, &id)) {
        fprintf(stderr, "Writing failed: Index error\n");
        return -1;
    }
    if (!parseDecimal(args[2], 65535, &value)) {
        fprintf(stderr, "Writing failed: Value error\n");
        return -1;
    }
    printf("Writing %d (0x%04x) value to config parameter %d (0x%02x)\n", value, value, id, id);
    // Flushing before the write puts this line ahead of a stderr failure message when both streams
    // go to one terminal or file.
    fflush(stdout);
    // The ranges checked above make these narrowing casts exact. The library's nonzero code is
    // passed on as the exit status.
    int r = set_config_param(u8(id), u16(value));
    if (r != 0) {
        fprintf(stderr, "Writing failed\n");
        return r;
    }
    return 0;
}

namespace
{

// GET and STATUS share this; they differ only in the label and the library getter. All output goes
// to stderr: the label ends in a tab so the value finishes the same line, while a failure starts a
// new line.
int runReadVerb(const QStringList &args, const char *what, int (*get)(u8, u16 *))
{
    if (args.size() < 2) {
        fprintf(stderr, "Reading failed: Missing index\n");
        return -1;
    }
    unsigned id;
    if (!parseDecimal(args[1], 255, &id)) {
        fprintf(stderr, "Reading failed: Index error\n");
        return -1;
    }
    fprintf(stderr, "Reading %s parameter %d (0x%02x)\t", what, id, id);
    u16 value = 0;
    int r = get(u8(id), &value);
    if (r != 0) {
        fprintf(stderr, "\nRead failed\n");
        return r;
    }
    fprintf(stderr, "= %d (0x%04x)\n", value, value);
    return 0;
}

// Window verbs with no handler here end in this error rather than in the command language.
int notBuiltYet(const QString &what)
{
    fprintf(stderr, "kelset: %s is not available in this build yet\n", qPrintable(what));
    return -1;
}

} // namespace

int runGetVerb(const QStringList &args)
{
    return runReadVerb(args, "config", get_config_param);
}

int runStatusVerb(const QStringList &args)
{
    return runReadVerb(args, "status", get_status_param);
}

// SAVE and LOAD show their progress dialog, and LOAD may ask about the
// validation line, even when the file name is given.
bool verbNeedsWindow(const QString &verb)
{
    static const QStringList windowVerbs = {"RAWVIEW", "SENSOR_TEST", "CALIBRATE",
                                            "SETUP",   "SAVE",        "LOAD"};
    return windowVerbs.contains(verb);
}

namespace
{

QHash<QString, VerbFn> &verbRegistry()
{
    // A function-local static is built on first use, so registerVerb works even when it is called
    // during other static initialisation.
    static QHash<QString, VerbFn> registry;
    return registry;
}

} // namespace

void registerVerb(const QString &verb, VerbFn fn)
{
    verbRegistry().insert(verb, fn);
}

int runVerb(const QString &verb, const QStringList &args)
{
    // Registered verbs are looked up first, so registering SET, SAVE or any other name replaces
    // the built-in handling. A null VerbFn counts as not registered.
    if (VerbFn fn = verbRegistry().value(verb)) return fn(args);
    if (verb == "SET") return runSetVerb(args);
    if (verb == "GET") return runGetVerb(args);
    if (verb == "STATUS") return runStatusVerb(args);
    if (verb == "SAVE") return runSaveVerb(args);
    if (verb == "LOAD") return runLoadVerb(args);
    if (verbNeedsWindow(verb)) return notBuiltYet(verb);
    // Any other verb, including an empty one, goes to the command language with the full argument
    // list, verb included.
    return runCommandLanguage(args);
}

namespace
{

// Without a display the command line runs on the offscreen platform, where no
// one sees a question or a file dialog, so none may wait for an answer.
bool nobodyCanAnswer()
{
    return QGuiApplication::platformName() == "offscreen" ||
           QGuiApplication::platformName() == "minimal";
}

} // namespace

int runSaveVerb(const QStringList &args)
{
    ConfigSaveDialog dialog(nullptr);
    if (args.size() > 1)
        dialog.setFileName(args[1]);
    else if (nobodyCanAnswer()) {
        fprintf(stderr, "kelset: SAVE needs a file name when there is no display "
                        "for the file dialog: nothing saved\n");
        return -1;
    }
    // The return value of exec() is not used; the exit status follows failed() alone.
    dialog.exec();
    return dialog.failed() ? -1 : 0;
}

int runLoadVerb(const QStringList &args)
{
    ConfigLoadDialog dialog(nullptr);
    // This is set before exec() so that, with no display, the validation question takes its Cancel
    // answer instead of waiting. The file-dialog case is refused just below.
    dialog.setUnattended(nobodyCanAnswer());
    if (args.size() > 1)
        dialog.setFileName(args[1]);
    else if (nobodyCanAnswer()) {
        fprintf(stderr, "kelset: LOAD needs a file name when there is no display "
                        "for the file dialog: nothing loaded\n");
        return -1;
    }
    dialog.exec();
    return dialog.failed() ? -1 : 0;
}

int runCommandLanguage(const QStringList &args)
{
    // The console works from the arguments given to its constructor, and its failed() is read as
    // soon as construction returns.
    ConsoleBox console(args);
    return console.failed() ? -1 : 0;
}
