/* Loaded into the test router's daemon (LD_PRELOAD): when it asks the system for the address of
 * its external interface, it is told WAN_SHIM_ADDRESS instead of the private test address that
 * the interface really has. The daemon refuses to forward ports behind a private or reserved
 * external address, and the test network uses private addresses only; the address it is told is
 * never put on any interface, so no packet is ever sent to it. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

int ioctl(int fd, unsigned long request, ...) {
    static int (*real_ioctl)(int, unsigned long, ...);
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (!real_ioctl) real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    int result = real_ioctl(fd, request, argument);
    const char* name = getenv("WAN_SHIM_IFNAME");
    const char* address = getenv("WAN_SHIM_ADDRESS");
    if (result == 0 && request == SIOCGIFADDR && name && address) {
        struct ifreq* request_data = (struct ifreq*)argument;
        if (strcmp(request_data->ifr_name, name) == 0) {
            struct sockaddr_in* in = (struct sockaddr_in*)&request_data->ifr_addr;
            inet_pton(AF_INET, address, &in->sin_addr);
        }
    }
    return result;
}
