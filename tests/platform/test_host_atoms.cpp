// Atoms are 16-bit: the table holds 65535 strings, then raises.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kestro_host/Host.h"

// Checks that a string keeps one atom, then interns new strings until the table is full and
// raises, and checks that older atoms still work.
TEST(HostAtoms, EqualStringsGiveEqualAtomsUntilTheTableIsFull) {
  ASAtom a = ASAtomFromString("Ktro:Calvetta");
  EXPECT_EQ(a, ASAtomFromString("Ktro:Calvetta"));
  EXPECT_NE(a, ASAtomFromString("Ktro:Mirrowen"));
  EXPECT_STREQ(ASAtomGetString(a), "Ktro:Calvetta");
  EXPECT_TRUE(ASAtomExistsForString("Ktro:Mirrowen"));
  EXPECT_FALSE(ASAtomExistsForString("never made"));
  EXPECT_EQ(ASAtomGetString(ASAtomNull), nullptr);
  EXPECT_EQ(ASAtomFromString(""), ASAtomFromString(""));

  ASErrorCode raised = 0;
  int made = 0;
  // The 70000 names exceed the 65536 values of 16 bits, so the loop must raise.
  DURING
    for (int i = 0; i < 70000; ++i) {
      ASAtom x = ASAtomFromString(("atom" + std::to_string(i)).c_str());
      ASSERT_NE(x, ASAtomNull);
      ++made;
    }
  HANDLER
    raised = ERRORCODE;
  END_HANDLER
  EXPECT_EQ(raised, genErrNoMemory);
  // Strings interned earlier in this test already hold entries, so fewer new ones fit.
  EXPECT_LT(made, 65535);
  // Known strings still map to their atoms; the table stays usable.
  EXPECT_EQ(ASAtomFromString("Ktro:Calvetta"), a);
  EXPECT_STREQ(ASAtomGetString(ASAtomFromString("atom0")), "atom0");
}
