/* <stdio.h>: the functions the modules call. The standard streams are the
   C library's __stdoutp and __stderrp. */
#ifndef TESSEL_DARWIN_STDIO_H
#define TESSEL_DARWIN_STDIO_H
#include <stdarg.h>
#include <stddef.h>
typedef struct __sFILE FILE;
#ifdef __cplusplus
extern "C" {
#endif
extern FILE *__stdoutp;
extern FILE *__stderrp;
#define stdout __stdoutp
#define stderr __stderrp
int printf(const char *, ...);
int fprintf(FILE *, const char *, ...);
int snprintf(char *, size_t, const char *, ...);
int vsnprintf(char *, size_t, const char *, va_list);
int vfprintf(FILE *, const char *, va_list);
int fflush(FILE *);
int fputc(int, FILE *);
int fputs(const char *, FILE *);
int puts(const char *);
size_t fwrite(const void *, size_t, size_t, FILE *);
#ifdef __cplusplus
}
#endif
#endif
