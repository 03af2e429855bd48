/*
 * services.h --
 *
 *	What the services subject offers the rest of the module: the service
 *	records (service_records.cpp) and the service host (service_host.cpp)
 *	contribute their dispatcher cases by themselves; the declarations here
 *	are the few pieces other code, and the test hooks, reach directly.
 */
#pragma once

#include "core/morvel.h"

/* The function EnumServicesStatusExW is called through; test hooks put a
 * scripted stand-in there to drive the "more data" paths that the local
 * service manager never takes. NULL restores the system function.
 * Interpreter thread; process-wide. */
typedef BOOL(WINAPI *MorvelEnumServicesFn)(SC_HANDLE manager, SC_ENUM_TYPE level, DWORD type,
                                           DWORD state, BYTE *buffer, DWORD size, DWORD *needed,
                                           DWORD *returned, DWORD *resume, const WCHAR *group);
void MorvelServiceEnumSetFunction(MorvelEnumServicesFn fn);

/* Size of the first buffer EnumServicesStatusEx offers the service
 * manager. Normally 32000 bytes or whatever more the MemLifo offers; test
 * hooks set an exact, smaller size (at least one entry) to make the
 * manager answer "more data"; 0 restores the normal size. */
void MorvelServiceEnumSetStartSize(DWORD size);

/* The handler routine the service host registers for every service: hands
 * CONTROL on to the host interpreter's morvel::_service_handler and
 * returns what Windows is to be told (for the queries, the script's
 * answer). CONTEXT is the service's index. Any thread but the host
 * interpreter's; test hooks call it to raise the requests Windows cannot
 * be made to send. */
DWORD WINAPI MorvelServiceControlHandler(DWORD control, DWORD event_type, void *event_data,
                                         void *context);
