/*
 * script_library.cpp --
 *
 *	Evaluates the Tcl script library that the module may carry as resource
 *	"morvelscript", either plain (type "tclscript") or LZMA-compressed in
 *	the "alone" layout with a recorded size (type "tclscriptlzma").
 */
#include "core/morvel.h"
#include <lzma.h>
#include <cstring>

static void *LzmaHeapAlloc(void *, size_t nmemb, size_t size)
{
    return HeapAlloc(GetProcessHeap(), 0, nmemb * size);
}

static void LzmaHeapFree(void *, void *mem)
{
    if (mem)
        HeapFree(GetProcessHeap(), 0, mem);
}

/*
 * UnpackLzmaResource --
 *	Decodes DATA (LENGTH bytes: 5 property bytes, 64-bit little-endian
 *	uncompressed size, compressed stream). Returns a process-heap buffer the
 *	caller frees, with its length in *OUTLEN, or NULL with the message in
 *	the interpreter result. The stream must decode to exactly the recorded
 *	size and consume exactly the input.
 */
static unsigned char *UnpackLzmaResource(MorvelInterpContext *ctx, const unsigned char *data,
                                         DWORD length, DWORD *outlen)
{
    Tcl_Interp *interp = ctx->owner_interp;
    if (length < 13) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("Input LZMA data header too small.", -1));
        return nullptr;
    }
    unsigned long long size = 0;
    for (int i = 7; i >= 0; --i)
        size = (size << 8) | data[5 + i];
    if (size == ~0ULL) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(
            "No length field in LZMA data. Propably compressed with eos marker. "
            "This is not supported.", -1));
        return nullptr;
    }

    /* The recorded length is 32 bits wide for the caller; a size the heap
     * cannot supply is a broken resource, not a reason to end the process. */
    unsigned char *out = nullptr;
    if (size <= 0x7FFFFFFFULL)
        out = (unsigned char *)HeapAlloc(GetProcessHeap(), 0, size ? (SIZE_T)size : 1);
    bool ok = false;
    if (out) {
        lzma_allocator allocator = {LzmaHeapAlloc, LzmaHeapFree, nullptr};
        lzma_stream strm = LZMA_STREAM_INIT;
        strm.allocator = &allocator;
        if (lzma_alone_decoder(&strm, UINT64_MAX) == LZMA_OK) {
            strm.next_in = data;
            strm.avail_in = length;
            strm.next_out = out;
            strm.avail_out = (size_t)size;
            lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
            ok = ret == LZMA_STREAM_END && strm.total_out == size && strm.total_in == length;
        }
        lzma_end(&strm);
    }
    if (!ok) {
        if (out)
            HeapFree(GetProcessHeap(), 0, out);
        Tcl_SetObjResult(interp, Tcl_NewStringObj("LzmaDecode failed.", -1));
        return nullptr;
    }
    *outlen = (DWORD)size;
    return out;
}

/*
 * MorvelLoadScriptLibrary --
 *	Evaluates the module's script library at global level. Returns TCL_OK
 *	(result reset) or TCL_ERROR with the reason in the result; the caller
 *	decides that a missing or broken library does not fail the load.
 */
int MorvelLoadScriptLibrary(MorvelInterpContext *ctx)
{
    Tcl_Interp *interp = ctx->owner_interp;
    bool lzma = false;
    HRSRC res = FindResourceA(morvel_module, "morvelscript", "tclscript");
    if (res == nullptr) {
        res = FindResourceA(morvel_module, "morvelscript", "tclscriptlzma");
        if (res == nullptr)
            return RaiseWindowsError(interp, GetLastError());
        lzma = true;
    }
    morvel_embed_type = lzma ? "lzma" : "plain";

    DWORD size = SizeofResource(morvel_module, res);
    HGLOBAL loaded = size ? LoadResource(morvel_module, res) : nullptr;
    const unsigned char *data = loaded ? (const unsigned char *)LockResource(loaded) : nullptr;
    if (data == nullptr)
        return RaiseWindowsError(interp, GetLastError());

    unsigned char *unpacked = nullptr;
    if (lzma) {
        unpacked = UnpackLzmaResource(ctx, data, size, &size);
        if (unpacked == nullptr)
            return TCL_ERROR;
        data = unpacked;
    }
    int code = Tcl_EvalEx(interp, (const char *)data, (int)size,
                          TCL_EVAL_GLOBAL | TCL_EVAL_DIRECT);
    if (unpacked)
        HeapFree(GetProcessHeap(), 0, unpacked);
    if (code == TCL_OK)
        Tcl_ResetResult(interp);
    return code;
}
