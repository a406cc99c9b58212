/* <time.h>: what libc++'s <ctime> names (reached through <atomic>). */
#ifndef TESSEL_DARWIN_TIME_H
#define TESSEL_DARWIN_TIME_H
#include <stddef.h>
/* CLOCKS_PER_SEC of 1000000 makes clock() count microseconds of processor time. */
typedef unsigned long clock_t;
typedef long time_t;
/* gmtime and localtime return the C library's own struct, so these fields, tm_gmtoff and tm_zone
   included, must keep its layout and order. */
struct tm { int tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst; long tm_gmtoff; char *tm_zone; };
struct timespec { time_t tv_sec; long tv_nsec; };
#define CLOCKS_PER_SEC 1000000
#ifdef __cplusplus
extern "C" {
#endif
clock_t clock(void);
double difftime(time_t, time_t);
time_t mktime(struct tm *);
time_t time(time_t *);
char *asctime(const struct tm *);
char *ctime(const time_t *);
struct tm *gmtime(const time_t *);
struct tm *localtime(const time_t *);
size_t strftime(char *, size_t, const char *, const struct tm *);
#ifdef __cplusplus
}
#endif
#endif
