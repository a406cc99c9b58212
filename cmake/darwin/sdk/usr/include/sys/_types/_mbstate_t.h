/* mbstate_t, where libc++'s <iosfwd> looks for it on this system. */
#ifndef TESSEL_DARWIN_MBSTATE_T
#define TESSEL_DARWIN_MBSTATE_T
typedef union { char __mbstate8[128]; long long _mbstateL; } mbstate_t;
#endif
