/*
 * hooks.h --
 *
 *	Registration of test-only commands. A hook file declares
 *	    static MorvelTestCommand reg("morvel_test::name", NameObjCmd);
 *	and Morveltest_Init creates every registered command with the
 *	interpreter's context as client data.
 */
#pragma once

#include "core/morvel.h"

struct MorvelTestCommand {
    const char *name;
    Tcl_ObjCmdProc *proc;
    MorvelTestCommand *next;
    static MorvelTestCommand *&Head() { static MorvelTestCommand *head; return head; }
    MorvelTestCommand(const char *n, Tcl_ObjCmdProc *p) : name(n), proc(p), next(Head()) { Head() = this; }
};
