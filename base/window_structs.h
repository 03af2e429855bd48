/*
 * window_structs.h --
 *
 *	The window manager's structures as Tcl lists, for the window commands
 *	and for the subjects that return the same structures (theme fonts).
 *
 *	  WINDOWPLACEMENT  {flags showCmd ptMinPosition ptMaxPosition rcNormalPosition}
 *	  WINDOWINFO       {rcWindow rcClient dwStyle dwExStyle dwWindowStatus
 *	                    cxWindowBorders cyWindowBorders atomWindowType wCreatorVersion}
 *	  GUITHREADINFO    flat name/value list, cbSize first
 *	  FLASHWINFO       {hwnd dwFlags uCount dwTimeout} (input only)
 *	  LOGFONTW         flat name/value list, lfHeight first (output only)
 */
#pragma once

#include "core/morvel.h"

/* Fills *WP from the five-element list OBJ, length set to the structure's
 * size. A list of any other length fails with extension error 1; an
 * element that does not convert fails with its converter's message. */
int MorvelTclToWindowPlacement(Tcl_Interp *interp, Tcl_Obj *obj, WINDOWPLACEMENT *wp);
Tcl_Obj *MorvelWindowPlacementToTcl(const WINDOWPLACEMENT &wp);
Tcl_Obj *MorvelWindowInfoToTcl(const WINDOWINFO &wi);
Tcl_Obj *MorvelGuiThreadInfoToTcl(const GUITHREADINFO &gti);
/* Fills *FI (cbSize set) from a four-element list; any other shape fails
 * with the FLASHWINFO message and no errorCode. */
int MorvelTclToFlashInfo(Tcl_Interp *interp, Tcl_Obj *obj, FLASHWINFO *fi);
Tcl_Obj *MorvelLogFontToTcl(const LOGFONTW &lf);
