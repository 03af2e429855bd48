/*
 * sources.cpp --
 *
 *	Teardown of a detached interpreter's event sources.
 */
#include "core/morvel.h"

/* Runs in the interpreter's thread while the interpreter is deleted, after
 * the context has been marked detached. Each event source that keeps
 * per-interpreter registrations stops them here. */
void MorvelDetachEventSources(MorvelInterpContext *ctx)
{
    (void)ctx;
}
