/*
 * resolve.h --
 *
 *	Asynchronous host name and address resolution (resolve.cpp).
 */
#pragma once

/* Requests started and not yet released, process-wide (for leak tests). */
long MorvelResolveLiveCount();
