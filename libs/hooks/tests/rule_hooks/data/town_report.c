/* A rule hook written in C: after every step it reads the calendar, the
   citizens and two stock counts, draws a roll on the town's generator and
   posts one sentence. Integer only; no C library. */
#define IMPORT(name) __attribute__((import_module("hollenmark"), import_name(#name)))
#define EXPORT(name) __attribute__((export_name(#name)))

IMPORT(year) int year(void);
IMPORT(month) int month(void);
IMPORT(time_in_year) long long time_in_year(void);
IMPORT(citizens) int citizens(void);
IMPORT(stock) int stock(int id);
IMPORT(random_below) int random_below(int n);
IMPORT(post_event) void post_event(int level, const char* text, int length);

static char line[128];
static int used;

static void put_text(const char* s) {
    while (*s && used < (int)sizeof line) line[used++] = *s++;
}

static void put_number(long long v) {
    char digits[24];
    int n = 0;
    if (v < 0) {
        put_text("-");
        v = -v;
    }
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n > 0 && used < (int)sizeof line) line[used++] = digits[--n];
}

EXPORT(api_version) int api_version(void) { return 1; }

EXPORT(after_iteration) void after_iteration(void) {
    used = 0;
    put_text("year ");
    put_number(year());
    put_text(", month ");
    put_number(month());
    put_text(", time ");
    put_number(time_in_year());
    put_text(": ");
    put_number(citizens());
    put_text(" citizens, stock ");
    put_number(stock(0));
    put_text("/");
    put_number(stock(20));
    put_text("/");
    put_number(stock(21));
    put_text(", roll ");
    put_number(random_below(100));
    post_event(month() % 5, line, used);
}
