// How the command stores the document: the file keeps what it is (owner, mode,
// attributes, links, inode where it must), wherever it stands and however it is named.

#include <gtest/gtest.h>

#include <string>

#include "command_runner.h"
#include "test_labels.h"

namespace {

struct KeptFileCase {
  const char* description;
  std::string setup;
  bool unprivileged;
  std::string inspect;
  std::string inspection;
};

// The file is replaced by a new one where that keeps everything the file is, and written
// in place where a new file could not be given all of it.
TEST(Rewrite, KeepsWhatTheFileIs) {
  SKIP_WITHOUT_NAMESPACES();
  const std::string whichInode =
      "[ \"$(stat -L -c %i /etc/default/ovrin)\" = \"$(cat /opt/inode)\" ] && echo same inode || echo new inode";
  const KeptFileCase cases[] = {
      {"owner, group and mode", "chown 1234:2345 /etc/default/ovrin; chmod 640 /etc/default/ovrin", false,
       "stat -c '%a %u %g' /etc/default/ovrin", "640 1234 2345\nnew inode\n"},
      {"extended attribute and ACL",
       "setfattr -n user.origin -v kept /etc/default/ovrin; setfacl -m u:1234:rw,g:2345:r /etc/default/ovrin", false,
       "cd /etc/default; getfattr --only-values -n user.origin ovrin; echo; getfacl -c ovrin",
       "kept\nuser::rw-\nuser:1234:rw-\ngroup::r--\ngroup:2345:r--\nmask::rw-\nother::r--\n\nnew inode\n"},
      // The folder's default ACL would let 65534 read a file that it could not read.
      {"no ACL that the folder gives", "chmod 600 /etc/default/ovrin; setfacl -d -m u:65534:r /etc/default", false,
       "cd /etc/default; getfacl -c ovrin; setpriv --reuid=65534 --regid=65534 --clear-groups cat /etc/default/ovrin "
       "2>/dev/null || echo not readable",
       "user::rw-\ngroup::---\nother::---\n\nnot readable\nnew inode\n"},
      {"a file capability", "setcap cap_net_raw+ep /etc/default/ovrin", false, "getcap /etc/default/ovrin",
       "/etc/default/ovrin cap_net_raw=ep\nnew inode\n"},
      // A change of owner clears these bits of an executable file: the mode comes last.
      {"set-user-ID and set-group-ID bits", "chown 1234:2345 /etc/default/ovrin; chmod 6750 /etc/default/ovrin", false,
       "stat -c '%a %u %g' /etc/default/ovrin", "6750 1234 2345\nnew inode\n"},
      {"set-user-ID and set-group-ID bits, in place",
       "chown 1234:2345 /etc/default/ovrin; chmod 6750 /etc/default/ovrin; ln /etc/default/ovrin /etc/default/second",
       false, "stat -c '%a %u %g' /etc/default/ovrin", "6750 1234 2345\nsame inode\n"},
      {"a chain of symbolic links",
       "mkdir /etc/default/real; mv /etc/default/ovrin /etc/default/real/ovrin.ini; "
       "ln -s real/ovrin.ini /etc/default/middle; ln -s middle /etc/default/ovrin",
       false, "readlink /etc/default/ovrin /etc/default/middle; ls -A /etc/default/real",
       "middle\nreal/ovrin.ini\novrin.ini\nnew inode\n"},
      {"two hard links", "ln /etc/default/ovrin /etc/default/second", false,
       "cat /etc/default/second; stat -c %h /etc/default/ovrin", "k=2\n\n2\nsame inode\n"},
      {"a file mounted on its own",
       "mv /etc/default/ovrin /opt/ovrin; touch /etc/default/ovrin; mount --bind /opt/ovrin /etc/default/ovrin", false,
       "cat /opt/ovrin", "k=2\n\nsame inode\n"},
      {"a folder the user cannot write", "chown 65534:65534 /etc/default/ovrin", true,
       "stat -c '%a %u %g' /etc/default/ovrin", "644 65534 65534\nsame inode\n"},
      // A user other than root makes no lock file, which root's runs would have to replace.
      // Nothing can be renamed out of an append-only folder, nor removed from it.
      {"an append-only folder", "chattr +a /etc/default", false, "ls -A /etc/default",
       ".ovrin.lock\novrin\nsame inode\n"},
      {"a file of another user's that the user can write",
       "chmod 777 /etc/default; chown 1234:1234 /etc/default/ovrin; chmod 666 /etc/default/ovrin", true,
       "stat -c '%a %u %g' /etc/default/ovrin; ls -A /etc/default", "666 1234 1234\novrin\nsame inode\n"},
  };
  for (const KeptFileCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.configFile = "; a comment\nk = 1\n";
    scenario.setup = c.setup + "\nstat -L -c %i /etc/default/ovrin >/opt/inode";
    scenario.runs = {{{"", "k", "2"}, c.unprivileged}};
    scenario.inspect = c.inspect + "\n" + whichInode;
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].standardError, "");
    EXPECT_EQ(result.runs[0].status, 0);
    EXPECT_EQ(result.inspection, c.inspection);
    EXPECT_EQ(result.configFile, "k=2\n\n");
  }
}

TEST(Rewrite, ASymbolicLinkIsFollowedAndKept) {
  SKIP_WITHOUT_NAMESPACES();
  Scenario scenario;
  scenario.setup =
      "mkdir /etc/default/real; printf 'k = 1\\n' >/etc/default/real/ovrin.ini; ln -s real/ovrin.ini "
      "/etc/default/ovrin";
  scenario.runs = {{{"", "k", "2"}}};
  scenario.inspect = "readlink /etc/default/ovrin; cat /etc/default/real/ovrin.ini";
  const ScenarioResult result = runScenario(scenario);
  EXPECT_EQ(result.runs[0].status, 0);
  EXPECT_EQ(result.inspection, "real/ovrin.ini\nk=2\n\n");
}

TEST_WITH_LABELS(Rewrite, AFileWhoseNameIsNearTheLimitIsStored, "needs-native") {
  SKIP_WITHOUT_NAMESPACES();
  // A new file's hidden name, ".NAME.quorvel-XXXXXX", would be longer than any file
  // system allows.
  const std::string name(250, 'n');
  for (const char* faults : {"", "no-unnamed-files"}) {
    SCOPED_TRACE(faults);
    Scenario scenario;
    scenario.setup =
        "mkdir /opt/data; printf 'k = 1\\n' >/opt/data/" + name + "; ln -s /opt/data/" + name + " /etc/default/ovrin";
    scenario.runs = {{{"", "k", "2"}}};
    scenario.runs[0].environment = withFaultInjection({std::string("QUORVEL_TEST_FAULTS=") + faults});
    scenario.inspect = "ls -A /opt/data";
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].standardError, "");
    EXPECT_EQ(result.runs[0].status, 0);
    EXPECT_EQ(result.configFile, "k=2\n\n");
    EXPECT_EQ(result.inspection, name + "\n");
  }
}

}  // namespace
