/*
 * embedded_script.h --
 *
 *	The Tcl script evaluated after the command table's aliases exist: the
 *	procedures whose argument order or defaults differ from their
 *	dispatcher's.
 */
#pragma once

extern const char morvel_embedded_script[];
