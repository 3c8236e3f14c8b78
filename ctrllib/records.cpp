// KLV100 raw frames, noise reports and single touches; the raw modes, the MT
// raw-image hand-over and the small command attributes beside them.
#include "attrutil.h"
#include "kelctrl.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static_assert(sizeof(RawFrame) == 130, "RawFrame is read as bytes by its users");

using namespace attrutil;

namespace
{

// The text written to raw_test_mode on enabling: four hex digits and a terminator, shared by the
// whole process. It is replaced only through set_raw_test_enable_text.
char g_rawTestEnable[5] = "A5A5";

// Walks the comma-separated tokens of a text, splitting it in place.
class Tokens
{
public:
    explicit Tokens(char *text) : next_(text) {}
    // Null when the text has no further token.
    char *take()
    {
        if (!next_) return nullptr;
        char *tok = next_;
        char *comma = strchr(tok, ',');
        if (comma) {
            *comma = '\0';
            next_ = comma + 1;
        } else {
            next_ = nullptr;
        }
        return tok;
    }

private:
    char *next_;
};

// A missing token fails with EBADMSG; a present but bad token fails with whatever parse_hex8
// reports.
int take_u8(Tokens &t, u8 *out)
{
    char *tok = t.take();
    if (!tok) {
        errno = EBADMSG;
        return -1;
    }
    return parse_hex8(tok, out);
}

int take_u16(Tokens &t, u16 *out)
{
    char *tok = t.take();
    if (!tok) {
        errno = EBADMSG;
        return -1;
    }
    return parse_hex16(tok, out);
}

bool is_hex4(const char *text)
{
    if (!text || strlen(text) != 4) return false;
    for (int i = 0; i < 4; ++i) {
        char c = text[i];
        bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex) return false;
    }
    return true;
}

} // namespace

// Frees text in every case, so it takes text from read_device_attr; a null text means the read
// failed, and errno is kept unless it is unset. The first token is the level count n, with n/2
// levels going to x and the rest to y. For example, n=5 gives xCount 2 and yCount 3, with tokens
// 1–2 going to x and tokens 3–5 to y.
int parse_raw_frame(char *text, u8 *frame)
{
    if (!text) {
        if (errno == 0) errno = EBADMSG;
        return -1;
    }
    if (!frame) {
        free(text);
        errno = EINVAL;
        return -1;
    }
    RawFrame *f = reinterpret_cast<RawFrame *>(frame);
    Tokens tokens(text);
    u8 n;
    int result = -1;
    if (take_u8(tokens, &n) != 0) {
        // errno from the codec
    } else if (n == 0) {
        errno = EBADMSG;
    } else if (n > RAW_FRAME_LEVELS_MAX) {
        // More levels than the record holds: refuse before storing anything.
        errno = E2BIG;
    } else {
        f->xCount = u8(n / 2);
        f->yCount = u8(n - n / 2);
        result = 0;
        // On a short list the counts are already stored while later levels stay unfilled.
        for (unsigned i = 0; i < n; ++i) {
            u8 level;
            if (take_u8(tokens, &level) != 0) {
                result = -1;
                break;
            }
            if (i < f->xCount)
                f->x[i] = level;
            else
                f->y[i - f->xCount] = level;
        }
    }
    release(text);
    return result;
}

// Reads a fixed sequence of twelve tokens: head, eight nae values, fps, nre and eqe. The first
// failure skips the rest, and extra tokens are ignored.
int parse_noise_report(char *text, u8 *report)
{
    if (!text) {
        if (errno == 0) errno = EBADMSG;
        return -1;
    }
    if (!report) {
        free(text);
        errno = EINVAL;
        return -1;
    }
    NoiseReport *r = reinterpret_cast<NoiseReport *>(report);
    Tokens tokens(text);
    int result = take_u8(tokens, &r->head);
    for (int i = 0; result == 0 && i < 8; ++i)
        result = take_u16(tokens, &r->nae[i]);
    if (result == 0) result = take_u16(tokens, &r->fps);
    if (result == 0) result = take_u16(tokens, &r->nre);
    if (result == 0) result = take_u16(tokens, &r->eqe);
    release(text);
    return result;
}

// Reads status, x, y and last in that order; extra tokens are ignored.
int parse_single_touch(char *text, u8 *out)
{
    if (!text) {
        if (errno == 0) errno = EBADMSG;
        return -1;
    }
    if (!out) {
        free(text);
        errno = EINVAL;
        return -1;
    }
    SingleTouchData *t = reinterpret_cast<SingleTouchData *>(out);
    Tokens tokens(text);
    int result = take_u8(tokens, &t->status);
    if (result == 0) result = take_u16(tokens, &t->x);
    if (result == 0) result = take_u16(tokens, &t->y);
    if (result == 0) result = take_u8(tokens, &t->last);
    release(text);
    return result;
}

int get_raw_data(u8 *frame)
{
    // The attribute text goes straight to the parser, which frees it and handles a failed read.
    return parse_raw_frame(read_device_attr("raw_data"), frame);
}

int get_single_raw_data(u8 *frame)
{
    return parse_raw_frame(read_device_attr("single_raw_data"), frame);
}

int get_noise_report(u8 *report)
{
    return parse_noise_report(read_device_attr("noise_report"), report);
}

int get_single_touch_data(u8 *out)
{
    return parse_single_touch(read_device_attr("single_touch_data"), out);
}

int set_raw_mode(bool on)
{
    return set_flag("raw_mode", on);
}

int get_raw_mode(bool *out)
{
    return get_flag("raw_mode", out);
}

int set_raw_test_mode(bool on)
{
    // Disabling writes "0"; enabling writes the current enable text.
    return write_device_attr("raw_test_mode", on ? g_rawTestEnable : "0");
}

const char *raw_test_enable_text()
{
    return g_rawTestEnable;
}

int set_raw_test_enable_text(const char *text)
{
    if (!is_hex4(text)) {
        errno = EINVAL;
        return -1;
    }
    // Copies all five bytes (four digits and the terminator), which is_hex4 has checked;
    // lower-case digits are accepted.
    memcpy(g_rawTestEnable, text, 5);
    return 0;
}

int set_raw_data_buffer(void *buffer)
{
    char text[32];
    // The buffer's address as printed by %p, whose format depends on the C library.
    snprintf(text, sizeof text, "%p", buffer);
    return write_device_attr("raw_data_buffer", text);
}

int set_raw_data_next(u16 request)
{
    char text[5];
    snprintf(text, sizeof text, "%04X", request);
    // The request is sent as four upper-case hex digits.
    return write_device_attr("raw_data_next", text);
}

int restore_factory_settings()
{
    return write_device_attr("restore_factory_settings", "01");
}

int reset_controller(bool on)
{
    return set_flag("reset_controller", on);
}

int set_low_power_mode(u8 mode)
{
    return set_u8("low_power_mode", mode);
}

int get_low_power_mode(u8 *out)
{
    return get_u8("low_power_mode", out);
}

int echo_test(char c)
{
    // A newline or a zero byte would not come back as one character.
    if (c == '\0' || c == '\n') {
        errno = EINVAL;
        return -1;
    }
    char text[2] = {c, '\0'};
    if (write_device_attr("echo", text) != 0) return -1;
    char *back = read_device_attr("echo");
    if (!back) return -1;
    // Only the first character of the reply is compared; a mismatch fails with EBADMSG.
    int r = back[0] == c ? 0 : -1;
    if (r != 0) errno = EBADMSG;
    release(back);
    return r;
}

int ping_controller()
{
    // Only whether the read succeeds matters; the content is discarded.
    char *text = read_device_attr("ping");
    if (!text) return -1;
    free(text);
    return 0;
}
