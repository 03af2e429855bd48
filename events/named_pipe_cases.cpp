/*
 * named_pipe_cases.cpp --
 *
 *	The dispatcher cases of the named pipe channels.
 */
#include "core/dispatch.h"
#include "core/result.h"
#include "events/named_pipe.h"

namespace {

/* Morvel_NPipeServer NAME OPENMODE PIPEMODE MAXINSTANCES OUTBUFSIZE
 * INBUFSIZE TIMEOUT SECATTR */
int NPipeServerCase(MorvelCall &call, MorvelResult &)
{
    return MorvelNamedPipeServer(call.interp, call.ctx, call.argc, call.argv);
}

/* Morvel_NPipeClient NAME DESIREDACCESS SHAREMODE SECATTR
 * CREATIONDISPOSITION FLAGS */
int NPipeClientCase(MorvelCall &call, MorvelResult &)
{
    return MorvelNamedPipeClient(call.interp, call.ctx, call.argc, call.argv);
}

const MorvelCase call_cases[] = {
    {10117, NPipeServerCase, "NAME OPENMODE PIPEMODE MAXINSTANCES OUTBUFSIZE INBUFSIZE TIMEOUT SECATTR -> Name of the new channel"},
    {10118, NPipeClientCase, "NAME DESIREDACCESS SHAREMODE SECATTR CREATIONDISPOSITION FLAGS -> Name of the new channel"},
};
MorvelCaseTable call_table(MORVEL_CALL, call_cases);

} // namespace
