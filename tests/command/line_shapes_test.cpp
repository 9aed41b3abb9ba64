// The command over lines of every shape that the reader takes apart a word or a block at
// a time: delimiters and inline comments at every distance from the line's start, before
// and after the 64 bytes that the line scanner reads at once and the 256 bytes from which
// a search for a byte goes the long way; names of every length that the name hashes read
// differently; repeated names and sections; long texts whose sizes take several bytes
// in the records of a held section. scripts/cross-test runs these on other machines too,
// where a byte read in the wrong order shows as a wrong listing or file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_runner.h"

namespace {

// One file, one run on it and both of its results. arguments holds the section, the name and the
// value, in this order; the section also goes into the heading of the expected listing.
struct ShapeCase {
  const char* description;
  std::string configFile;
  std::vector<std::string> arguments;
  std::string listing;  // after the heading
  std::string storedFile;
};

std::string repeated(std::size_t count, char byte) { return std::string(count, byte); }

// The lines that line(n) gives for n from first up to but not including end.
template <typename Line>
std::string numbered(int first, int end, Line line) {
  // line gets each number as decimal text: numbered(0, 3, read("v")) gives the lines k0 = v0, k1 =
  // v1 and k2 = v2. The result is empty when first is not below end.
  std::string lines;
  for (int number = first; number < end; ++number) lines += line(std::to_string(number));
  return lines;
}

// A run lists one section but rewrites the whole file, hence two expected texts for each case.
// They can differ in more than form: with parent sections, k is found in [a] and set there, so the
// listing of [a.b.c] stays empty. A name that is a lone dash is numbered: two of them become #1
// and #2, and a later "#1" changes the first.
std::vector<ShapeCase> shapeCases() {
  // Sixty bytes bring a line's delimiter close to the 64-byte mark: in x60 + "k = " + x60 + " ; c"
  // the equals sign is at byte 62, counted from 0, the value starts at 64 and the semicolon is at
  // 125.
  const std::string x60 = repeated(60, 'x');
  // Longer than 256 bytes by itself, so that whatever follows it on the line lies past that mark;
  // its size does not fit in one byte either, while the 200 of y200 does.
  const std::string x300 = repeated(300, 'x');
  const std::string y200 = repeated(200, 'y');
  // read, listed and stored give the same property as the input file, the listing and the
  // rewritten file show it, so one range of numbers can serve all three. The inner lambda copies
  // the pointer value, because it is called after the outer one has returned; the pointer must
  // therefore stay valid, as that of a string literal does.
  const auto read = [](const char* value) {
    return [value](const std::string& n) { return "k" + n + " = " + value + n + "\n"; };
  };
  const auto listed = [](const char* value) {
    return [value](const std::string& n) { return "  k" + n + " = " + value + n + "\n"; };
  };
  // The stored form has no space around the equals sign and no comments. A named section follows a
  // blank line, and the file ends with one. Triple quotes appear where the plain form would change
  // a value, as with white space at its ends or a semicolon after a space.
  const auto stored = [](const char* value) {
    return [value](const std::string& n) { return "k" + n + "=" + value + n + "\n"; };
  };
  // A repeated name or section keeps its first place and takes the last value: in the large
  // section k30 to k39 come from the second part, and k40 to k44 are added at the end. When adding
  // a case with bytes in hexadecimal, mind that such an escape takes in every hexadecimal digit
  // after it: \xA4me works because m is not one, but a letter from a to f would need a new string
  // literal.
  return {
      {"an inline comment after a short value",
       "[net]\nretries = 3 ; c\n",
       {"net", "timeout", "9"},
       "  retries = 3\n  timeout = 9\n",
       "\n[net]\nretries=3\ntimeout=9\n\n"},
      {"a value before an inline comment, set",
       "[net]\nretries = 3 ; c\n",
       {"net", "retries", "5"},
       "  retries = 5\n",
       "\n[net]\nretries=5\n\n"},
      {"a colon, a hash comment and no space around the delimiter",
       "[a]\nk: v # c\nj=w\n",
       {"a", "j", "2"},
       "  k = v\n  j = 2\n",
       "\n[a]\nk=v\nj=2\n\n"},
      {"delimiters and comments at each of the first sixteen bytes",
       "[a]\na=1;c\nab=2;c\nabc=3;c\nabcd=4;c\nabcde=5;c\nabcdef=6;c\nabcdefg=7;c\nabcdefgh=8;c\n"
       "abcdefghi=9;c\nabcdefghij=10 ;c\nabcdefghijk=11 # c\nabcdefghijkl = 12\tx ; c\n",
       {"a", "abcdefghijkl", "v"},
       "  a = 1\n  ab = 2\n  abc = 3\n  abcd = 4\n  abcde = 5\n  abcdef = 6\n  abcdefg = 7\n  abcdefgh = 8\n"
       "  abcdefghi = 9\n  abcdefghij = 10\n  abcdefghijk = 11\n  abcdefghijkl = v\n",
       "\n[a]\na=1\nab=2\nabc=3\nabcd=4\nabcde=5\nabcdef=6\nabcdefg=7\nabcdefgh=8\nabcdefghi=9\nabcdefghij=10\n"
       "abcdefghijk=11\nabcdefghijkl=v\n\n"},
      {"a delimiter and a comment past the first 64 bytes",
       "[a]\n" + x60 + "k = " + x60 + " ; c\n" + x60 + "j=1\n",
       {"a", x60 + "j", "2"},
       "  " + x60 + "k = " + x60 + "\n  " + x60 + "j = 2\n",
       "\n[a]\n" + x60 + "k=" + x60 + "\n" + x60 + "j=2\n\n"},
      {"a comment and a delimiter past the first 256 bytes",
       "[a]\nk = " + x300 + " ; " + x300 + "\n" + x300 + " = " + x300 + "#c\n",
       {"a", "j", "1"},
       "  k = " + x300 + "\n  " + x300 + " = " + x300 + "\n  j = 1\n",
       "\n[a]\nk=" + x300 + "\n" + x300 + "=" + x300 + "\nj=1\n\n"},
      {"values in surrounding quotes, plain and with white space inside; a comment before a closing quote",
       "[a]\nk = \"quoted\"\nj = '  padded  '\ni = \"a ; b\"\nh = `back`\n",
       {"a", "g", "1"},
       "  k = quoted\n  j =   padded  \n  i = \"a\n  h = back\n  g = 1\n",
       "\n[a]\nk=quoted\nj=\"\"\"  padded  \"\"\"\ni=\"a\nh=back\ng=1\n\n"},
      {"quoted names, and values over several lines",
       "[a]\n\"x = y\" = 1\n`#;` = \"\"\"two\nlines ; kept\"\"\" ; c\nk = first \\\n  second\n",
       {"a", "x = y", "2"},
       "  x = y = 2\n  #; = two\nlines ; kept\n  k = first second\n",
       "\n[a]\n\"x = y\"=2\n\"#;\"=\"\"\"two\nlines ; kept\"\"\"\nk=first second\n\n"},
      {"numbered properties",
       "[a]\n- = one\n- = two\n\"#1\" = three\n",
       {"a", "#2", "2"},
       "  #1 = three\n  #2 = 2\n",
       "\n[a]\n\"#1\"=three\n\"#2\"=2\n\n"},
      {"names of every length that the name hashes read differently, some repeated",
       "[s]\na=1\nab=2\nabc=3\nabcd=4\nabcdefg=7\nabcdefgh=8\nabcdefghijklmnop=16\nabcdefghijklmnopq=17\n"
       "abcdefghijklmnopqrstuvwxyz0123456789=36\nabcd=again\nabcdefghijklmnopq=again\n",
       {"s", "abcdefgh", "eight"},
       "  a = 1\n  ab = 2\n  abc = 3\n  abcd = again\n  abcdefg = 7\n  abcdefgh = eight\n  abcdefghijklmnop = 16\n"
       "  abcdefghijklmnopq = again\n  abcdefghijklmnopqrstuvwxyz0123456789 = 36\n",
       "\n[s]\na=1\nab=2\nabc=3\nabcd=again\nabcdefg=7\nabcdefgh=eight\nabcdefghijklmnop=16\nabcdefghijklmnopq=again\n"
       "abcdefghijklmnopqrstuvwxyz0123456789=36\n\n"},
      {"names that differ in one byte at either end",
       "[s]\nname1=1\n1name=2\nname2=3\n2name=4\n",
       {"s", "name2", "x"},
       "  name1 = 1\n  1name = 2\n  name2 = x\n  2name = 4\n",
       "\n[s]\nname1=1\n1name=2\nname2=x\n2name=4\n\n"},
      {"a section opened twice",
       "[a]\nk = 1\n[b]\nj = 2\n[a]\nk = 3\ni = 4\n",
       {"b", "j", "5"},
       "  j = 5\n",
       "\n[a]\nk=3\ni=4\n\n[b]\nj=5\n\n"},
      {"a large section opened twice",
       "[big]\n" + numbered(0, 40, read("v")) + "[other]\n[big]\n" + numbered(30, 45, read("w")),
       {"big", "k41", "changed"},
       numbered(0, 30, listed("v")) + numbered(30, 41, listed("w")) + "  k41 = changed\n" +
           numbered(42, 45, listed("w")),
       "\n[big]\n" + numbered(0, 30, stored("v")) + numbered(30, 41, stored("w")) + "k41=changed\n" +
           numbered(42, 45, stored("w")) + "\n[other]\n\n"},
      {"parent sections",
       "[a]\nk = 1\n[a.b]\nj = 2\n[a.b.c]\n",
       {"a.b.c", "k", "9"},
       "",
       "\n[a]\nk=9\n\n[a.b]\nj=2\n\n[a.b.c]\n\n"},
      {"long texts in a held section, a long value set to a short one",
       "[a]\n" + y200 + " = " + x300 + "\nk = " + y200 + "\n" + numbered(0, 3, read("v")),
       {"a", "k", "short"},
       "  " + y200 + " = " + x300 + "\n  k = short\n" + numbered(0, 3, listed("v")),
       "\n[a]\n" + y200 + "=" + x300 + "\nk=short\n" + numbered(0, 3, stored("v")) + "\n"},
      {"long texts in a held section, a short value set to a long one",
       "[a]\n" + y200 + " = " + x300 + "\n" + numbered(0, 3, read("v")),
       {"a", "k1", x300},
       "  " + y200 + " = " + x300 + "\n  k0 = v0\n  k1 = " + x300 + "\n  k2 = v2\n",
       "\n[a]\n" + y200 + "=" + x300 + "\nk0=v0\nk1=" + x300 + "\nk2=v2\n\n"},
      {"a byte-order mark, CRLF line ends and other white space",
       "\xEF\xBB\xBF[a]\r\n\tk\t=\tv\r\n \xC2\xA0j\xC2\xA0=\xC2\xA0w\xC2\xA0\r\n\r\n",
       {"a", "k", "2"},
       "  k = 2\n  j = w\n",
       "\n[a]\nk=2\nj=w\n\n"},
      {"UTF-8 names and values",
       "[\xC3\xA9]\nn\xC3\xA4me = v\xC3\xA4lue ; c\n",
       {"\xC3\xA9", "n\xC3\xA4me", "\xC3\xBC"},
       "  n\xC3\xA4me = \xC3\xBC\n",
       "\n[\xC3\xA9]\nn\xC3\xA4me=\xC3\xBC\n\n"},
      {"a value that the plain form cannot carry",
       "[a]\nk = 1\n",
       {"a", "k", "v ; not a comment"},
       "  k = v ; not a comment\n",
       "\n[a]\nk=\"\"\"v ; not a comment\"\"\"\n\n"},
      {"the default section and a late target",
       numbered(0, 3, read("v")) + "[s1]\nk=1\n[s2]\nk=2\n[s3]\nk=3\n",
       {"s3", "k", "4"},
       "  k = 4\n",
       numbered(0, 3, stored("v")) + "\n[s1]\nk=1\n\n[s2]\nk=2\n\n[s3]\nk=4\n\n"},
  };
}

// Every case succeeds, so standard error must be empty even for odd input such as a quote without
// its partner or a repeated section.
TEST(LineShapes, EachShapeIsListedAndStoredAsWritten) {
  SKIP_WITHOUT_NAMESPACES();
  for (const ShapeCase& c : shapeCases()) {
    SCOPED_TRACE(c.description);
    Scenario scenario;
    scenario.configFile = c.configFile;
    scenario.runs = {{c.arguments}};
    const ScenarioResult result = runScenario(scenario);
    EXPECT_EQ(result.runs[0].standardError, "");
    EXPECT_EQ(result.runs[0].status, 0);
    // The whole output is compared, so the order of the properties counts as well as their values,
    // and so does any line too many.
    EXPECT_EQ(result.runs[0].standardOutput, "📘 Section [" + c.arguments[0] + "] contents:\n" + c.listing);
    EXPECT_EQ(result.configFile, c.storedFile);
  }
}

}  // namespace
