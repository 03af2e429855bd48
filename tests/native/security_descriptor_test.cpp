/*
 * security_descriptor_test.cpp --
 *
 *	The memory layout of descriptors built from their list form, which a
 *	script cannot see: absolute format, each part in a process-heap block
 *	of its own and of its exact size, and nothing left behind on failure.
 */
#include <gtest/gtest.h>
#include "tests/native/support.h"
#include "security/security.h"

namespace {

// Returns the object with one reference, which the caller must drop.
Tcl_Obj *Value(const char *s)
{
    Tcl_Obj *obj = Tcl_NewStringObj(s, -1);
    Tcl_IncrRefCount(obj);
    return obj;
}

// Drops the reference on every way out, including the early return of a failed ASSERT. Use it only
// as a local, since a copy would drop it twice.
struct ValueRef {
    Tcl_Obj *obj;
    explicit ValueRef(const char *s) : obj(Value(s)) {}
    ~ValueRef() { Tcl_DecrRefCount(obj); }
};

// Succeeds only for the start of a heap block, so a part embedded in a larger block does not pass.
bool InProcessHeap(const void *p) { return HeapValidate(GetProcessHeap(), 0, p) != 0; }

TEST(SecurityDescriptorFromList, IsAbsoluteWithEachPartInItsOwnBlock)
{
    ValueRef v("0x1000 SY BA {2 {{0 3 1 WD}}} {2 {}}");
    PSECURITY_DESCRIPTOR raw = nullptr;
    ASSERT_EQ(TCL_OK, MorvelSecurityDescriptorFromObj(TestInterp(), v.obj, &raw));
    // Takes ownership before the next ASSERT, so an early return still frees every part.
    OwnedSecurityDescriptor sd(raw);
    ASSERT_NE(nullptr, raw);
    EXPECT_EQ(sizeof(SECURITY_DESCRIPTOR), HeapSize(GetProcessHeap(), 0, raw));

    SECURITY_DESCRIPTOR_CONTROL control;
    DWORD revision;
    ASSERT_TRUE(GetSecurityDescriptorControl(raw, &control, &revision));
    EXPECT_EQ(1u, revision);
    EXPECT_EQ(0, control & SE_SELF_RELATIVE);
    // The list asks only for 0x1000, the protected flag; the two present flags follow from both
    // ACLs being given.
    EXPECT_EQ(SE_DACL_PROTECTED | SE_DACL_PRESENT | SE_SACL_PRESENT, control);

    PSID owner, group;
    PACL dacl, sacl;
    BOOL defaulted, present;
    // These calls return pointers to the parts themselves, not copies, so the heap checks below
    // examine the real blocks.
    ASSERT_TRUE(GetSecurityDescriptorOwner(raw, &owner, &defaulted));
    ASSERT_TRUE(GetSecurityDescriptorGroup(raw, &group, &defaulted));
    ASSERT_TRUE(GetSecurityDescriptorDacl(raw, &present, &dacl, &defaulted));
    ASSERT_TRUE(GetSecurityDescriptorSacl(raw, &present, &sacl, &defaulted));
    for (const void *part : {(const void *)owner, (const void *)group, (const void *)dacl,
                             (const void *)sacl})
        EXPECT_TRUE(InProcessHeap(part));
    EXPECT_EQ(GetLengthSid(owner), HeapSize(GetProcessHeap(), 0, owner));
    EXPECT_EQ(GetLengthSid(group), HeapSize(GetProcessHeap(), 0, group));
    // An 8-byte ACL header plus one 80-byte entry; the empty SACL is the header alone.
    EXPECT_EQ(88u, dacl->AclSize);
    EXPECT_EQ(88u, HeapSize(GetProcessHeap(), 0, dacl));
    EXPECT_EQ(8u, sacl->AclSize);
    EXPECT_TRUE(IsValidSecurityDescriptor(raw));
}

TEST(SecurityDescriptorFromList, FailuresStoreNothing)
{
    const char *bad[] = {"0 SY", "0 SY BA {2 {{0 3 1 WD}}} NULL", "0 SY bad null null",
                         "70000 SY {} null null"};
    for (const char *s : bad) {
        ValueRef v(s);
        // Preset to a non-null value, so the check proves that failure stores NULL.
        PSECURITY_DESCRIPTOR raw = (PSECURITY_DESCRIPTOR)1;
        EXPECT_EQ(TCL_ERROR, MorvelSecurityDescriptorFromObj(TestInterp(), v.obj, &raw)) << s;
        EXPECT_EQ(nullptr, raw) << s;
        raw = (PSECURITY_DESCRIPTOR)1;
        // Without an interpreter there is nowhere to put a message, yet the outcome must be the
        // same.
        EXPECT_EQ(TCL_ERROR, MorvelSecurityDescriptorFromObj(nullptr, v.obj, &raw)) << s;
        EXPECT_EQ(nullptr, raw) << s;
    }
}

TEST(SecurityAttributesFromList, OwnsItsDescriptor)
{
    // The empty third element leaves out the group, and the final 1 is the inherit flag.
    ValueRef v("{0 SY {} null null} 1");
    SECURITY_ATTRIBUTES *raw = nullptr;
    ASSERT_EQ(TCL_OK, MorvelSecurityAttributesFromObj(TestInterp(), v.obj, &raw));
    OwnedSecurityAttributes sa(raw);
    ASSERT_NE(nullptr, raw);
    EXPECT_EQ(sizeof(SECURITY_ATTRIBUTES), raw->nLength);
    EXPECT_TRUE(raw->bInheritHandle);
    EXPECT_TRUE(InProcessHeap(raw->lpSecurityDescriptor));
}

TEST(AceFromList, FixedFormKeepsItsSizeWhateverTheSid)
{
    ValueRef v("0 0 1 S-1-1-0");
    ACE_HEADER *ace = nullptr;
    ASSERT_EQ(TCL_OK, MorvelAceFromObj(TestInterp(), v.obj, &ace));
    // Header, mask and this SID need only 4 + 4 + 12 = 20 bytes, but the entry keeps 80.
    EXPECT_EQ(80, ace->AceSize);
    EXPECT_EQ(80u, HeapSize(GetProcessHeap(), 0, ace));
    EXPECT_TRUE(EqualSid((PSID)((BYTE *)ace + 8), (PSID)"\x01\x01\0\0\0\0\0\x01\0\0\0\0"));
    // No owner object holds the entry, so it is freed by hand.
    MorvelHeapFree(ace);
}

} /* namespace */
