/*
 * eventlog_test.cpp --
 *
 *	The event record conversion on hand-made records: the fields in their
 *	places, and every malformed record (a length of 0 or past the bytes
 *	read, strings without a terminator, a SID or data area outside the
 *	record) refused instead of read. Records from a backup file are
 *	outside input, and the system's own reads cannot be made to return
 *	such records.
 */
#include <gtest/gtest.h>
#include "tests/native/support.h"
#include "system/eventlog.h"

#include <string>
#include <vector>

namespace {

/* Builds a record: the fixed part, source and computer names, strings,
 * the SID and the data, with the offsets filled in; FIX may then damage it. */
struct RecordBuilder {
    std::vector<BYTE> bytes;
    EVENTLOGRECORD *hdr() { return (EVENTLOGRECORD *)bytes.data(); }

    void Wide(const std::wstring &s)
    {
        const BYTE *p = (const BYTE *)s.c_str();
        bytes.insert(bytes.end(), p, p + (s.size() + 1) * sizeof(WCHAR));
    }
    void Align4() { while (bytes.size() % 4) bytes.push_back(0); }

    RecordBuilder(const std::vector<std::wstring> &strings, bool with_sid,
                  const std::vector<BYTE> &data)
    {
        bytes.resize(sizeof(EVENTLOGRECORD));
        Wide(L"MorvelSource");
        Wide(L"HOST");
        Align4();
        DWORD sid_off = 0, sid_len = 0;
        if (with_sid) {
            BYTE sid[SECURITY_MAX_SID_SIZE];
            DWORD n = sizeof(sid);
            CreateWellKnownSid(WinLocalSystemSid, nullptr, sid, &n);
            sid_off = (DWORD)bytes.size();
            sid_len = n;
            bytes.insert(bytes.end(), sid, sid + n);
            Align4();
        }
        DWORD str_off = (DWORD)bytes.size();
        for (const auto &s : strings)
            Wide(s);
        DWORD data_off = (DWORD)bytes.size();
        bytes.insert(bytes.end(), data.begin(), data.end());
        Align4();
        bytes.resize(bytes.size() + 4);   /* the trailing length copy */
        EVENTLOGRECORD *r = hdr();
        r->Length = (DWORD)bytes.size();
        r->Reserved = 0x654c664c;
        r->RecordNumber = 7;
        r->TimeGenerated = 1000;
        r->TimeWritten = 1001;
        r->EventID = 0xC0000005;
        r->EventType = EVENTLOG_WARNING_TYPE;
        r->NumStrings = (WORD)strings.size();
        r->EventCategory = 0xFFFF;
        r->ReservedFlags = 0;
        r->ClosingRecordNumber = 0;
        r->StringOffset = str_off;
        r->UserSidLength = sid_len;
        r->UserSidOffset = sid_off;
        r->DataLength = (DWORD)data.size();
        r->DataOffset = data_off;
    }
};

std::string ListText(Tcl_Obj *list)
{
    Tcl_IncrRefCount(list);
    std::string s = Tcl_GetString(list);
    Tcl_DecrRefCount(list);
    return s;
}

TEST(EventRecord, FieldsInTheirPlaces)
{
    RecordBuilder b({L"one", L"two words", L""}, true, {1, 2, 0, 255});
    Tcl_Obj *rec = MorvelEventRecordToObj(b.bytes.data(), (DWORD)b.bytes.size());
    ASSERT_NE(nullptr, rec);
    /* The 16-bit fields read as signed: category 0xFFFF is -1; so does the
     * event ID with its top bit set. */
    EXPECT_EQ("MorvelSource HOST 1699505740 7 1000 1001 -1073741819 2 -1 0 0 "
              "{one {two words} {}} S-1-5-18 \x01\x02\xC0\x80\xC3\xBF",
              ListText(rec));
}

TEST(EventRecord, NoSidNoDataNoStrings)
{
    RecordBuilder b({}, false, {});
    Tcl_Obj *rec = MorvelEventRecordToObj(b.bytes.data(), (DWORD)b.bytes.size());
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ("MorvelSource HOST 1699505740 7 1000 1001 -1073741819 2 -1 0 0 {} {} {}",
              ListText(rec));
}

TEST(EventRecord, MalformedRecordsAreRefused)
{
    struct Case {
        const char *what;
        void (*damage)(RecordBuilder &);
    } cases[] = {
        {"length 0", [](RecordBuilder &b) { b.hdr()->Length = 0; }},
        {"length below the fixed part", [](RecordBuilder &b) { b.hdr()->Length = 40; }},
        {"length past the bytes read", [](RecordBuilder &b) { b.hdr()->Length += 4; }},
        {"strings past the end", [](RecordBuilder &b) { b.hdr()->NumStrings = 50; }},
        {"string offset outside", [](RecordBuilder &b) { b.hdr()->StringOffset = 0x7FFFFFF0; }},
        {"SID offset outside", [](RecordBuilder &b) { b.hdr()->UserSidOffset = 0xFFFFFFF0; }},
        {"SID length past the end", [](RecordBuilder &b) { b.hdr()->UserSidLength = 0xFFFFFFFF; }},
        {"data offset outside", [](RecordBuilder &b) { b.hdr()->DataOffset = 0xFFFFFFF0; }},
        {"data length wrapping", [](RecordBuilder &b) { b.hdr()->DataLength = 0xFFFFFFF8; }},
        {"source name without terminator", [](RecordBuilder &b) {
             /* Fill everything after the fixed part with non-NUL text. */
             for (size_t i = sizeof(EVENTLOGRECORD); i < b.bytes.size(); ++i)
                 b.bytes[i] = 'A';
         }},
    };
    for (const Case &c : cases) {
        RecordBuilder b({L"s1", L"s2"}, true, {9, 9, 9});
        c.damage(b);
        EXPECT_EQ(nullptr, MorvelEventRecordToObj(b.bytes.data(), (DWORD)b.bytes.size())) << c.what;
    }
}

TEST(EventRecord, InvalidSidReadsAsEmpty)
{
    RecordBuilder b({L"x"}, true, {});
    /* A revision the system does not know. */
    b.bytes[b.hdr()->UserSidOffset] = 9;
    Tcl_Obj *rec = MorvelEventRecordToObj(b.bytes.data(), (DWORD)b.bytes.size());
    ASSERT_NE(nullptr, rec);
    Tcl_IncrRefCount(rec);
    Tcl_Obj *sid;
    ASSERT_EQ(TCL_OK, Tcl_ListObjIndex(nullptr, rec, 12, &sid));
    EXPECT_STREQ("", Tcl_GetString(sid));
    Tcl_DecrRefCount(rec);
}

TEST(EventRecords, WalkStopsOnABadRecordWithTheCorruptLogError)
{
    RecordBuilder good({L"a"}, false, {1});
    RecordBuilder bad({L"b"}, false, {2});
    bad.hdr()->Length = 0;   /* would loop for ever if trusted */
    std::vector<BYTE> buf = good.bytes;
    buf.insert(buf.end(), good.bytes.begin(), good.bytes.end());
    Tcl_Obj *list = nullptr;
    ASSERT_EQ(TCL_OK, MorvelEventRecordsToObj(TestInterp(), buf.data(), (DWORD)buf.size(), &list));
    int n = 0;
    Tcl_IncrRefCount(list);
    Tcl_ListObjLength(nullptr, list, &n);
    EXPECT_EQ(2, n);
    Tcl_DecrRefCount(list);

    buf.insert(buf.end(), bad.bytes.begin(), bad.bytes.end());
    list = nullptr;
    EXPECT_EQ(TCL_ERROR, MorvelEventRecordsToObj(TestInterp(), buf.data(), (DWORD)buf.size(), &list));
    EXPECT_EQ(nullptr, list);
    Tcl_Obj *opts = Tcl_GetReturnOptions(TestInterp(), TCL_ERROR);
    Tcl_IncrRefCount(opts);
    Tcl_Obj *key = Tcl_NewStringObj("-errorcode", -1), *ec = nullptr;
    Tcl_IncrRefCount(key);
    ASSERT_EQ(TCL_OK, Tcl_DictObjGet(nullptr, opts, key, &ec));
    ASSERT_NE(nullptr, ec);
    EXPECT_EQ(0, strncmp(Tcl_GetString(ec), "MORVEL_WIN32 1500", 17)) << Tcl_GetString(ec);
    Tcl_DecrRefCount(key);
    Tcl_DecrRefCount(opts);
    Tcl_ResetResult(TestInterp());
}

} // namespace
