/*
 * resolve.cpp --
 *
 *	Run-time lookup of the ntdll and kernel32 functions that the system
 *	subject needs and that not every system exports, so that the module
 *	loads without them.
 *
 *	Every slot is written once with the address found (or with the
 *	"missing" sentinel) and only read afterwards; concurrent first calls
 *	store the same value.
 */
#include "system/internal.h"

static void *const missing_entry = (void *)(ULONG_PTR)1;

void *MorvelResolveOnce(void *volatile *slot, const wchar_t *module, const char *name)
{
    void *p = *slot;
    if (p == nullptr) {
        HMODULE h = GetModuleHandleW(module);
        p = h ? (void *)GetProcAddress(h, name) : nullptr;
        if (p == nullptr)
            p = missing_entry;
        *slot = p;
    }
    return p == missing_entry ? nullptr : p;
}

static void *volatile nt_query_system_information;
static void *volatile nt_query_information_process;
static void *volatile nt_query_information_thread;

MorvelNtQuerySystemInformationFn MorvelNtQuerySystemInformation()
{
    return (MorvelNtQuerySystemInformationFn)MorvelResolveOnce(
        &nt_query_system_information, L"ntdll.dll", "NtQuerySystemInformation");
}

MorvelNtQueryInformationFn MorvelNtQueryInformationProcess()
{
    return (MorvelNtQueryInformationFn)MorvelResolveOnce(
        &nt_query_information_process, L"ntdll.dll", "NtQueryInformationProcess");
}

MorvelNtQueryInformationFn MorvelNtQueryInformationThread()
{
    return (MorvelNtQueryInformationFn)MorvelResolveOnce(
        &nt_query_information_thread, L"ntdll.dll", "NtQueryInformationThread");
}
