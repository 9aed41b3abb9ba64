/*
 * Builds small documents in memory and compares them, mostly through describeDocument, whose one
 * line shows order, names and values together, so a stray addition or a lost property fails the
 * same check. Short helpers unwrap the results of the calls, so that a test body reads as its
 * plain steps, and an unexpected failure throws instead of passing unnoticed. Sections and
 * properties are handed about as references and pointers into the document, and many tests compare
 * addresses to tell the same object from an equal one. The last tests turn to ConfigResult itself:
 * what misuse throws and how calls chain.
 */
#include "config-document/config_document.h"
#include "document_storage.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <functional>

#include "test_support.h"

namespace {

// Throws ConfigResultMisuse when the name is refused, which GoogleTest reports as a failure of the
// running test. A test that expects a refusal calls document.addSection itself.
ConfigSection& addSection(ConfigDocument& document, std::string_view name) { return document.addSection(name).value(); }

// Finds or creates: section() appends a missing section and takes "" for the default one, so
// unlike addSection it has no failure to unwrap.
ConfigSection& sectionNamed(ConfigDocument& document, std::string_view name) { return document.section(name); }

// property() where the test expects it to succeed.
ConfigProperty& propertyNamed(ConfigSection& section, std::string_view name) { return section.property(name).value(); }

// ASSERT_TRUE returns from the function it stands in, so this helper must return void, and after a
// failure the calling test goes on with its next line.
void addProperty(ConfigSection& section, std::string name, std::string value) {
  ASSERT_TRUE(section.addProperty(std::move(name), std::move(value)).ok());
}

// The default section is there before any call, which is why the other tests may take
// sections().front() without a check.
TEST(ConfigDocument, StartsWithTheEmptyDefaultSection) {
  const ConfigDocument document;
  EXPECT_EQ(describeDocument(document), R"("DEFAULT" {})");
}

TEST(ConfigDocument, AddSectionRefusesTheEmptyNameAndReturnsExistingSections) {
  ConfigDocument document;
  // The empty name is refused here, although section("") gives the default section.
  ConfigResult<ConfigSection&> empty = document.addSection("");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "empty section name");

  ConfigSection& first = addSection(document, "s");
  addProperty(first, "k", "1");
  addSection(document, "t");
  // Addresses are compared because a duplicate section would have the same name. As first was
  // taken before "t" was added, this also shows that the addition did not move it.
  EXPECT_EQ(&addSection(document, "s"), &first);
  EXPECT_EQ(&addSection(document, "DEFAULT"), &document.sections().front());
  // The refused name and the two repeated ones appended nothing, and "s" still has its property
  // after it was asked for again.
  EXPECT_EQ(describeDocument(document), R"("DEFAULT" {} "s" {"k"="1"} "t" {})");
}

TEST(ConfigDocument, SectionNamesCompareAsExactBytes) {
  ConfigDocument document;
  // A section apart from "DEFAULT": the case of a letter counts, so the lookup of "Default" below
  // matches neither of the two.
  addSection(document, "default");
  addSection(document, " a");
  EXPECT_EQ(document.findSection("Default"), nullptr);
  EXPECT_EQ(document.findSection("a"), nullptr);
  EXPECT_NE(document.findSection(" a"), nullptr);
  // The empty name is the one alias: lookups take it for the default section.
  EXPECT_EQ(document.findSection(""), &document.sections().front());
  EXPECT_EQ(describeDocument(document), R"("DEFAULT" {} "default" {} " a" {})");
}

TEST(ConfigDocument, SectionGivesTheDefaultSectionOrAppendsAMissingOne) {
  ConfigDocument document;
  EXPECT_EQ(&document.section(""), &document.sections().front());
  EXPECT_EQ(&document.section("DEFAULT"), &document.sections().front());
  // "]", "=" and a line break are plain bytes of a name in memory, and the second call must find
  // the section by exactly these bytes instead of appending another.
  ConfigSection& added = document.section("a=b]\nc");
  EXPECT_EQ(&document.section("a=b]\nc"), &added);
  // In a raw string \n is a backslash and an "n", which is what the quoted form gives for the line
  // break in the name.
  EXPECT_EQ(describeDocument(document), R"("DEFAULT" {} "a=b]\nc" {})");
}

TEST(ConfigSection, AddPropertyReplacesAValueWhereItStands) {
  ConfigDocument document;
  ConfigSection& section = sectionNamed(document, "s");
  ConfigResult<ConfigProperty&> empty = section.addProperty("", "v");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "error creating new key: empty key name");
  addProperty(section, "a", "1");
  addProperty(section, "b", "2");
  // The second "a" turns 1 into 3 and keeps its place before "b"; removing and appending would
  // give b, a.
  addProperty(section, "a", "3");
  EXPECT_EQ(describeDocument(document), R"("DEFAULT" {} "s" {"a"="3", "b"="2"})");
}

TEST(ConfigSection, ReferencesStayValidWhileManyAreAdded) {
  ConfigDocument document;
  ConfigSection& first = sectionNamed(document, "first");
  // A raw pointer held over all the additions below. It stays usable only if the document never
  // moves a property that it has handed out.
  ConfigProperty* kept = &propertyNamed(first, "k");
  // Each round adds a section with one property and one more property to first, so sections and
  // properties both grow by thousands. No name has a dot, so property() finds no parent to take a
  // property from and appends every time.
  for (int index = 0; index < 10000; ++index) {
    propertyNamed(sectionNamed(document, "s" + std::to_string(index)), "k" + std::to_string(index));
    propertyNamed(first, "p" + std::to_string(index));
  }
  // Written through the old pointer and read back through a new lookup: both must reach the same
  // object, where a moved property would leave the lookup with the old value.
  kept->setValue("still here");
  EXPECT_EQ(first.findProperty("k")->value(), "still here");
  EXPECT_EQ(&sectionNamed(document, "first"), &first);
}

// The parent-section lookup: each case sets k through `property` on section and states
// the document afterwards.
struct ParentLookupCase {
  // Also the source of the test's name, so two cases must still differ once all but letters and
  // digits have become "_".
  const char* description;
  // Created in this order, the empty ones too. "DEFAULT" here reaches the section that already
  // exists.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> sections;
  // Need not be among sections: the test then creates it, and it shows up at the end of expected.
  const char* section;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParentLookupCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ParentLookupCase& lookup, std::ostream* out) { *out << lookup.description; }

class ParentLookup : public testing::TestWithParam<ParentLookupCase> {};

// The sections are filled with addProperty, which sets a section's own property. With property(),
// the "k" of "a.b" in the case "nearer parent wins" would resolve to the one in "a", and "a.b"
// would stay empty.
TEST_P(ParentLookup, SetsTheNearestHolderOfTheName) {
  ConfigDocument document;
  for (const auto& [name, properties] : GetParam().sections) {
    ConfigSection& section = sectionNamed(document, name);
    for (const auto& [key, value] : properties) addProperty(section, key, value);
  }
  // property() tries the section, then the names left by cutting at the last dot, and takes the
  // first section that has "k"; with no holder it appends to the section itself. For "a.b.c" the
  // order is "a.b.c", "a.b", "a", and a name without a section is passed over.
  propertyNamed(sectionNamed(document, GetParam().section), "k").setValue("2");
  EXPECT_EQ(describeDocument(document), GetParam().expected);
}

// The odd names follow from the same cut. "a..b" leaves "a." and then "a"; ".x" leaves "", which
// is the default section; "a" has no dot and so no parent, and the "k" of the default section
// stays as it is.
INSTANTIATE_TEST_SUITE_P(ConfigSection, ParentLookup,
                         testing::Values(ParentLookupCase{"missing middle level",
                                                          {{"a", {{"k", "1"}}}, {"a.b.c", {}}},
                                                          "a.b.c",
                                                          R"("DEFAULT" {} "a" {"k"="2"} "a.b.c" {})"},
                                         ParentLookupCase{"middle level without the name",
                                                          {{"a", {{"k", "1"}}}, {"a.b", {{"j", "0"}}}, {"a.b.c", {}}},
                                                          "a.b.c",
                                                          R"("DEFAULT" {} "a" {"k"="2"} "a.b" {"j"="0"} "a.b.c" {})"},
                                         ParentLookupCase{"nearer parent wins",
                                                          {{"a", {{"k", "1"}}}, {"a.b", {{"k", "1"}}}, {"a.b.c", {}}},
                                                          "a.b.c",
                                                          R"("DEFAULT" {} "a" {"k"="1"} "a.b" {"k"="2"} "a.b.c" {})"},
                                         ParentLookupCase{"own property wins",
                                                          {{"a", {{"k", "1"}}}, {"a.b", {{"k", "1"}}}},
                                                          "a.b",
                                                          R"("DEFAULT" {} "a" {"k"="1"} "a.b" {"k"="2"})"},
                                         ParentLookupCase{"leading dot names the default section",
                                                          {{"DEFAULT", {{"k", "1"}}}, {".x", {}}},
                                                          ".x",
                                                          R"("DEFAULT" {"k"="2"} ".x" {})"},
                                         ParentLookupCase{"new section stays empty",
                                                          {{"a", {{"k", "1"}}}},
                                                          "a.b",
                                                          R"("DEFAULT" {} "a" {"k"="2"} "a.b" {})"},
                                         ParentLookupCase{"double dot tries a. then a",
                                                          {{"a", {{"k", "1"}}}, {"a.", {}}},
                                                          "a..b",
                                                          R"("DEFAULT" {} "a" {"k"="2"} "a." {} "a..b" {})"},
                                         ParentLookupCase{"no holder appends to the section itself",
                                                          {{"a", {{"j", "1"}}}},
                                                          "a.b",
                                                          R"("DEFAULT" {} "a" {"j"="1"} "a.b" {"k"="2"})"},
                                         ParentLookupCase{"the default section is no parent of a plain name",
                                                          {{"DEFAULT", {{"k", "1"}}}},
                                                          "a",
                                                          R"("DEFAULT" {"k"="1"} "a" {"k"="2"})"}),
                         [](const testing::TestParamInfo<ParentLookupCase>& parameter) {
                           // GoogleTest accepts only letters, digits and "_" in the name of a
                           // parameterised test, so "double dot tries a. then a" becomes
                           // "double_dot_tries_a__then_a".
                           std::string name = parameter.param.description;
                           for (char& c : name) {
                             // std::isalnum is undefined for negative values, which a plain char
                             // may have, hence the cast.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(ConfigSection, PropertiesListsOnlyTheSectionsOwn) {
  ConfigDocument document;
  addProperty(sectionNamed(document, "a"), "k", "1");
  ConfigSection& child = sectionNamed(document, "a.b");
  // Finds the "k" of "a" and sets it there, so the child gains no property of its own, although a
  // lookup through it succeeds.
  propertyNamed(child, "k").setValue("2");
  EXPECT_TRUE(child.properties().empty());
}

TEST(ConfigSection, PropertyWithAnEmptyNameGivesNothingAndChangesNothing) {
  ConfigDocument document;
  ConfigSection& s = sectionNamed(document, "s");
  const ConfigResult<ConfigProperty&> empty = s.property("");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message(), "error creating new key: empty key name");
  // A default view points at no bytes at all (the sanitizers check what is done with it).
  EXPECT_FALSE(s.property(std::string_view{}).has_value());
  // A lookup has no error to give, so the empty name is simply not found.
  EXPECT_EQ(s.findProperty(std::string_view{}), nullptr);
  EXPECT_EQ(describeDocument(document), R"("DEFAULT" {} "s" {})");
}

TEST(ConfigProperty, HoldsAnyValueExactly) {
  ConfigDocument document;
  ConfigProperty& odd = propertyNamed(sectionNamed(document, ""), " odd = name ");
  // Each value replaces the one before on the same property. The last has 8 bytes after one of 9,
  // so a byte left over from the longer value would show.
  for (const std::string value : {"", "two\nlines", " =#;\"'` "}) {
    odd.setValue(value);
    EXPECT_EQ(odd.value(), value);
  }
}

}  // namespace

namespace {

// Names that share their beginning and their end, so that only their middle tells them
// apart.
std::string similarName(int index) { return "key-" + std::to_string(index) + "-of-the-section"; }

TEST(ConfigSection, FindsEveryNameBeforeAndAfterItOutgrowsTheListSearch) {
  // The counts lie close around 32, with one far below and one far above, so that a change of
  // search method near there is met just before, at and just after it.
  for (const int count : {1, 31, 32, 33, 34, 200}) {
    SCOPED_TRACE(count);
    ConfigDocument document;
    ConfigSection& section = sectionNamed(document, "s");
    for (int index = 0; index < count; ++index) {
      addProperty(section, similarName(index), "first");
      // Another section in between: a section's properties need not lie together.
      addProperty(sectionNamed(document, "other"), similarName(index), "other");
    }
    // Goes backwards over names that all exist, so each call must find its property and replace
    // "first". A name that the search misses would be appended and raise the size checked next.
    for (int index = count - 1; index >= 0; --index) addProperty(section, similarName(index), std::to_string(index));
    EXPECT_EQ(section.properties().size(), static_cast<std::size_t>(count));
    // The property at position p must have the name and the value of index p: the order is that of
    // the first additions, whatever the order of the updates.
    int position = 0;
    for (const ConfigProperty& property : section.properties()) {
      EXPECT_EQ(property.name(), similarName(position));
      EXPECT_EQ(property.value(), std::to_string(position));
      ++position;
    }
    // The name of index 0 without its last letter: a search that compares only a common beginning
    // would take it for a match.
    EXPECT_EQ(section.findProperty("key-0-of-the-sectio"), nullptr);
    // The first index never added. For a count of 33 it differs from the last name present in a
    // single digit, 33 against 32, at the same length.
    EXPECT_EQ(section.findProperty(similarName(count)), nullptr);
    // The same names were updated in "s" only, so a search that strays into another section's
    // properties would have changed this value.
    EXPECT_EQ(sectionNamed(document, "other").findProperty(similarName(count - 1))->value(), "other");
  }
}

}  // namespace

namespace {

// A property keeps the size of its texts in 32 bits; longer ones take another way,
// which a read-only mapping of zero pages shows without using the memory.
TEST(ConfigProperty, KeepsTextsLongerThanFourGibibytes) {
  // 7 bytes above 2 to the power of 32: a size cut down to 32 bits would come out as 7, which the
  // size checks below would catch.
  constexpr std::size_t size = (std::size_t{4} << 30U) + 7;
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const std::string_view huge(static_cast<const char*>(mapped), size);
  ConfigDocument document;
  ConfigSection& section = sectionNamed(document, "s");
  // addKeptProperty refers to the bytes it is given and does not copy them, as the equal data()
  // pointers show. The mapping must therefore outlast every use of the property's texts.
  ConfigProperty* property = &StoredSection::of(section).addKeptProperty("k", huge).value();
  EXPECT_EQ(property->value().data(), huge.data());
  EXPECT_EQ(property->value().size(), size);
  // Takes the same property from a long value to a short one, and the next call takes it back, so
  // both changes between the two ways of keeping a text are covered.
  property->setValue("short");
  EXPECT_EQ(property->value(), "short");
  EXPECT_EQ(&StoredSection::of(section).addKeptProperty("k", huge).value(), property);
  EXPECT_EQ(property->value().size(), size);
  // The same for a long name with a short value, as each of the two texts can be the long one.
  const ConfigProperty* named = &StoredSection::of(sectionNamed(document, "t")).addKeptProperty(huge, "v").value();
  EXPECT_EQ(named->name().data(), huge.data());
  EXPECT_EQ(named->name().size(), size);
  EXPECT_EQ(named->value(), "v");
  ::munmap(mapped, size);
}

TEST(ConfigDocument, ReadsThroughAConstDocument) {
  ConfigDocument document;
  addProperty(sectionNamed(document, "a"), "k", "1");
  document.section("a.b");
  const ConfigDocument& reader = document;
  ASSERT_NE(reader.findSection("a.b"), nullptr);
  EXPECT_EQ(reader.findSection("missing"), nullptr);
  EXPECT_EQ(reader.findSection(""), &reader.sections().front());
  // The const lookup also goes on to the parent: "a.b" has no property, so the "k" of "a" is
  // found.
  const ConfigProperty* inherited = reader.findSection("a.b")->findProperty("k");
  ASSERT_NE(inherited, nullptr);
  EXPECT_EQ(inherited->value(), "1");
  EXPECT_EQ(reader.findSection("a.b")->findProperty("missing"), nullptr);
  // The sections that a lookup visits, nearest first, those that exist.
  const auto names = [&](std::string_view section) {
    // Collects the names in the order of the visits, so a wrong order fails like a wrong set.
    std::vector<std::string_view> visited;
    for (const ConfigSection* each : reader.lookupSections(section)) visited.push_back(each->name());
    return visited;
  };
  using Names = std::vector<std::string_view>;
  EXPECT_EQ(names("a.b"), (Names{"a.b", "a"}));
  // Neither "a.missing.b" nor "a.missing" exists, and the walk passes both over instead of
  // stopping at the first gap.
  EXPECT_EQ(names("a.missing.b"), (Names{"a"}));
  // ".x" does not exist either, but its cut leaves "", the default section. "plain" below has no
  // dot, so nothing is visited, not even the default section.
  EXPECT_EQ(names(".x"), (Names{"DEFAULT"}));
  EXPECT_EQ(names(""), (Names{"DEFAULT"}));
  EXPECT_EQ(names("plain"), (Names{}));
}

TEST(ConfigResult, MisuseFailsClearlyAndConveniencesWork) {
  ConfigResult<int> failed = ConfigError("empty section name");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.value_or(7), 7);
  try {
    (void)failed.value();
    // Reached only when value() returns, so a missing throw fails the test too.
    ADD_FAILURE() << "value() of a failure gave a value";
  } catch (const ConfigResultMisuse& misuse) {
    EXPECT_STREQ(misuse.what(), "ConfigResult::value() called on a failure: empty section name");
  }
  ConfigResult<int> succeeded = 3;
  EXPECT_TRUE(succeeded);
  EXPECT_EQ(succeeded.value_or(7), 3);
  // Misuse goes both ways: a success has no error to give.
  EXPECT_THROW((void)succeeded.error(), ConfigResultMisuse);
  ConfigResult<std::unique_ptr<int>> moved = std::make_unique<int>(5);
  // A unique_ptr cannot be copied, so this compiles only because value_or moves the value out of
  // an rvalue result. The temporary pointer lives to the end of the statement, long enough for the
  // comparison.
  EXPECT_EQ(*std::move(moved).value_or(nullptr), 5);
}

// Each way to the value of a failure throws, naming the call and the failure.
TEST(ConfigResult, EveryWayToTheValueOfAFailureThrows) {
  // Both results are const, and one has an object while the other has a reference, so the const
  // operators of both forms are covered.
  const ConfigResult<std::string> text = ConfigError("no text");
  const ConfigResult<ConfigSection&> section = ConfigError("no section");
  const struct {
    // std::function gives the lambdas, each of a type of its own, one type for the array. They
    // capture by reference and run while both results are still in scope.
    std::function<void()> take;
    const char* message;
  } cases[] = {
      {[&] { (void)text.value(); }, "ConfigResult::value() called on a failure: no text"},
      {[&] { (void)*text; }, "ConfigResult::operator* called on a failure: no text"},
      {[&] { (void)text->size(); }, "ConfigResult::operator-> called on a failure: no text"},
      {[&] { (void)section.value(); }, "ConfigResult::value() called on a failure: no section"},
      {[&] { (void)*section; }, "ConfigResult::operator* called on a failure: no section"},
      {[&] { (void)section->name(); }, "ConfigResult::operator-> called on a failure: no section"},
      {[&] { (void)ConfigResult<void>(ConfigError("no step")).value(); },
       "ConfigResult::value() called on a failure: no step"},
  };
  for (const auto& c : cases) {
    try {
      // Called in a try block rather than in EXPECT_THROW, because the text of the exception is
      // checked as well as its type.
      c.take();
      ADD_FAILURE() << "no throw for " << c.message;
    } catch (const ConfigResultMisuse& misuse) {
      EXPECT_STREQ(misuse.what(), c.message);
    }
  }
}

TEST(ConfigResult, OperatorsReachTheValue) {
  ConfigResult<std::string> text = std::string("abc");
  EXPECT_EQ(text->size(), 3U);
  // Through a result that is not const, -> gives access for change: the text in the result itself
  // grows from "abc" to "abcd".
  text->append("d");
  EXPECT_EQ(*text, "abcd");
  const std::string taken = *std::move(text);
  EXPECT_EQ(taken, "abcd");
  // A result of a reference gives the object itself, also through a const result.
  std::string kept = "x";
  // The const belongs to the result and not to the string it refers to, so the append below may
  // change kept from "x" to "xy".
  const ConfigResult<std::string&> reference = kept;
  reference->append("y");
  EXPECT_EQ(&*reference, &kept);
  EXPECT_EQ(&reference.value(), &kept);
  EXPECT_EQ(kept, "xy");
}

// Calls chain as the convention of their results allows: section() gives a reference,
// addSection() and property() results whose -> reaches the section or the property.
TEST(ConfigDocument, CallsChainThroughTheirResults) {
  ConfigDocument document;
  document.section("a").property("k")->setValue("1");
  document.addSection("b")->property("k")->setValue("2");
  // "a" exists by now, so addSection gives it back, and "j" is added with 3 and then set to 4
  // through the result of the same call.
  document.addSection("a")->addProperty("j", "3")->setValue("4");
  (*document.section("b").property("n")).setValue("5");
  EXPECT_EQ(describeDocument(document), R"("DEFAULT" {} "a" {"k"="1", "j"="4"} "b" {"k"="2", "n"="5"})");
  // The -> of the failed result throws before property() is called, so nothing after the failure
  // in a chain runs.
  EXPECT_THROW((void)document.addSection("")->property("k"), ConfigResultMisuse);
  // Uses a section that exists: section() comes first in the chain, and a missing name would have
  // been appended before the throw and changed the text compared below.
  EXPECT_THROW(document.section("a").property("")->setValue("x"), ConfigResultMisuse);
  EXPECT_EQ(describeDocument(document), R"("DEFAULT" {} "a" {"k"="1", "j"="4"} "b" {"k"="2", "n"="5"})");
}

}  // namespace
