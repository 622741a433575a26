// Canonical JSON and the Merkle tree: byte-exact texts, roots, proofs and their refusals, and the
// tree's shape against the Certificate Transparency (RFC 6962) definition and published roots.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "services/access/crypto/crypto.hpp"
#include "services/audit/canonical/canonical.hpp"
#include "services/audit/ledger_tree/ledger_tree.hpp"
#include "services/audit/merkle/merkle.hpp"
#include "services/books/hashing/hashing.hpp"

namespace quorva {
namespace {

using nlohmann::json;

TEST(Canonical, WritesNumbersInTheOneDoubleForm) {
  struct Case {
    json value;
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1e16, "1e+16"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e-5, "1e-05"},
      {0.0001, "0.0001"},
      {1.5e-7, "1.5e-07"},
      {1.2345e20, "1.2345e+20"},
      {100000.0, "100000.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {12.5, "12.5"},
      {250.0, "250.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {nan, "NaN"},
      {infinity, "Infinity"},
      {-infinity, "-Infinity"},
      {0, "0"},
      {-42, "-42"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {true, "true"},
      {false, "false"},
      {nullptr, "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, canonical::canonical(c.value)) << c.value.dump();
}

TEST(Canonical, WritesStringsAsPureAscii) {
  struct Case {
    std::string value;
    const char* text;
  };
  const Case cases[] = {
      {"plain text / slash", R"("plain text / slash")"},
      {"say \"hi\" \\ back", R"("say \"hi\" \\ back")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", R"("\u007f")"},  // DEL is not printable ASCII
      {"caf\xc3\xa9", R"("caf\u00e9")"},
      {"\xe2\x82\xac", R"("\u20ac")"},
      {"\xef\xbf\xbf", R"("\uffff")"},
      {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},  // astral: a surrogate pair
      {"\xf4\x8f\xbf\xbf", R"("\udbff\udfff")"},  // U+10FFFF
      {"a\xff"
       "b",
       R"("a\ufffdb")"},                            // a stray byte stands for U+FFFD
      {"\xc0\xaf", R"("\ufffd\ufffd")"},            // an overlong form is two stray bytes
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate is not a character
      {"\xe2\x82", R"("\ufffd\ufffd")"},            // cut short
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, canonical::canonical(c.value)) << c.text;
}

TEST(Canonical, SortsKeysByCodePointAtEveryLevelAndKeepsArrayOrder) {
  // Code point order puts U+E000..U+FFFF before astral keys, where UTF-16 order would not.
  json value = {{"\xf0\x9f\x98\x80", 1},
                {"\xee\x80\x80", 2},
                {"\xef\xbf\xbf", 3},
                {"a", 4},
                {"Z", 5},
                {"nested", {{"b", json::array({3, 1, 2})}, {"a", json::object()}}},
                {"", "empty key"}};
  EXPECT_EQ(R"({"":"empty key","Z":5,"a":4,"nested":{"a":{},"b":[3,1,2]},"\ue000":2,"\uffff":3,"\ud83d\ude00":1})",
            canonical::canonical(value));
  EXPECT_EQ("[]", canonical::canonical(json::array()));
  EXPECT_EQ(crypto::sha256_hex(canonical::canonical(value)), canonical::sha256(value));
  EXPECT_THROW(canonical::canonical(json::binary({1, 2})), std::invalid_argument);
}

// ---- The tree ------------------------------------------------------------------------------

std::vector<std::string> fingerprints(std::size_t count) {
  std::vector<std::string> hashes;
  for (std::size_t i = 0; i < count; ++i) hashes.push_back(crypto::sha256_hex("entry " + std::to_string(i)));
  return hashes;
}

// The tree by its recursive definition in RFC 6962: split at the largest power of two below n.
template <class Leaf, class Branch>
std::string reference_root(const std::vector<std::string>& data, std::size_t from, std::size_t to, Leaf leaf,
                           Branch branch) {
  const std::size_t n = to - from;
  if (n == 1) return leaf(data[from]);
  std::size_t k = 1;
  while (k * 2 < n) k *= 2;
  return branch(reference_root(data, from, from + k, leaf, branch), reference_root(data, from + k, to, leaf, branch));
}

// PATH(m, D[from:to]) of RFC 6962, bottom first.
template <class Leaf, class Branch>
std::vector<std::string> reference_path(const std::vector<std::string>& data, std::size_t m, std::size_t from,
                                        std::size_t to, Leaf leaf, Branch branch) {
  const std::size_t n = to - from;
  if (n == 1) return {};
  std::size_t k = 1;
  while (k * 2 < n) k *= 2;
  std::vector<std::string> path;
  if (m < k) {
    path = reference_path(data, m, from, from + k, leaf, branch);
    path.push_back(reference_root(data, from + k, to, leaf, branch));
  } else {
    path = reference_path(data, m - k, from + k, to, leaf, branch);
    path.push_back(reference_root(data, from, from + k, leaf, branch));
  }
  return path;
}

TEST(MerkleTree, RootsOfSmallTreesByHand) {
  const auto h = fingerprints(5);
  using merkle::branch_hash;
  using merkle::leaf_hash;
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", merkle::root({}));
  EXPECT_TRUE(merkle::levels({}).empty());
  EXPECT_EQ(leaf_hash(h[0]), merkle::root({h[0]}));
  EXPECT_EQ(hashing::sha256_hex(std::string(1, '\0') + h[0]), leaf_hash(h[0]));  // the hex text, tagged 0x00
  EXPECT_EQ(hashing::sha256_hex("\x01" + h[0] + h[1]), branch_hash(h[0], h[1]));
  EXPECT_EQ(branch_hash(leaf_hash(h[0]), leaf_hash(h[1])), merkle::root({h[0], h[1]}));
  const std::string ab = branch_hash(leaf_hash(h[0]), leaf_hash(h[1]));
  const std::string cd = branch_hash(leaf_hash(h[2]), leaf_hash(h[3]));
  EXPECT_EQ(branch_hash(ab, leaf_hash(h[2])), merkle::root({h[0], h[1], h[2]}));  // C carried up
  EXPECT_EQ(branch_hash(branch_hash(ab, cd), leaf_hash(h[4])), merkle::root(h));
  const auto levels = merkle::levels({h[0], h[1], h[2]});
  ASSERT_EQ(3u, levels.size());
  EXPECT_EQ((std::vector<std::string>{ab, leaf_hash(h[2])}), levels[1]);
  EXPECT_NE(merkle::root({h[1], h[0]}), merkle::root({h[0], h[1]}));  // order matters
  // A leaf whose text is two child hashes side by side is still no branch: the tags differ.
  EXPECT_NE(leaf_hash(ab + cd), branch_hash(ab, cd));
}

TEST(MerkleTree, RootsMatchTheRecursiveDefinitionAndTheFastPath) {
  merkle::HexHashing hashing;
  const auto leaf = [&](const std::string& data) { return hashing.leaf(data); };
  const auto branch = [&](const std::string& l, const std::string& r) { return hashing.branch(l, r); };
  const auto all = fingerprints(300);
  for (std::size_t n : {0u, 1u, 2u, 3u, 5u, 7u, 8u, 9u, 64u, 65u, 127u, 300u}) {
    const std::vector<std::string> data(all.begin(), all.begin() + n);
    const std::string expected = n == 0 ? std::string(merkle::EMPTY_ROOT) : reference_root(data, 0, n, leaf, branch);
    EXPECT_EQ(expected, merkle::root(data)) << n;
    EXPECT_EQ(expected,
              merkle::levels(data).empty() ? std::string(merkle::EMPTY_ROOT) : merkle::levels(data).back()[0]);
    std::vector<ledger_tree::Hex> leaves;
    for (const std::string& item : data) leaves.push_back(hashing.leaf_hex(item));
    EXPECT_EQ(expected, ledger_tree::root_of(leaves)) << n;
    std::vector<ledger_tree::Hex> padded = leaves;
    padded.push_back(hashing.leaf_hex(all[299]));
    EXPECT_EQ(expected, ledger_tree::root_of(padded, n)) << n;  // the root over the first n
  }
}

TEST(MerkleTree, EveryLeafOfEveryTreeUpTo64ProvesAndMatchesTheRfcPath) {
  merkle::HexHashing hashing;
  const auto leaf = [&](const std::string& data) { return hashing.leaf(data); };
  const auto branch = [&](const std::string& l, const std::string& r) { return hashing.branch(l, r); };
  const auto all = fingerprints(64);
  for (std::size_t n = 1; n <= 64; ++n) {
    const std::vector<std::string> data(all.begin(), all.begin() + n);
    const std::string root = merkle::root(data);
    std::size_t depth = 0;
    while ((std::size_t{1} << depth) < n) ++depth;
    for (std::size_t i = 0; i < n; ++i) {
      const std::vector<merkle::Step> steps = merkle::proof(data, static_cast<long long>(i));
      EXPECT_EQ(depth, steps.size()) << n << " " << i;  // one step per level below the root
      ASSERT_TRUE(merkle::verify(data[i], steps, root)) << n << " " << i;
      std::vector<std::string> siblings;
      for (const merkle::Step& step : steps) {
        if (step.side != "none") siblings.push_back(step.hash);
      }
      EXPECT_EQ(reference_path(data, i, 0, n, leaf, branch), siblings) << n << " " << i;
      std::vector<ledger_tree::Hex> leaves;
      for (const std::string& item : data) leaves.push_back(hashing.leaf_hex(item));
      std::string reached;
      const std::vector<merkle::Step> fast =
          merkle::proof_of_leaves(hashing, leaves, static_cast<long long>(i), &reached);
      EXPECT_EQ(root, reached) << n << " " << i;
      ASSERT_EQ(steps.size(), fast.size());
      for (std::size_t s = 0; s < steps.size(); ++s) {
        EXPECT_EQ(steps[s].side, fast[s].side);
        EXPECT_EQ(steps[s].hash, fast[s].hash);
      }
    }
  }
}

TEST(MerkleTree, ProofsOfTheOddLeafAndTheOneLeafTree) {
  const auto h = fingerprints(5);
  const auto c = merkle::proof({h[0], h[1], h[2]}, 2);
  ASSERT_EQ(2u, c.size());
  EXPECT_EQ("none", c[0].side);
  EXPECT_EQ("", c[0].hash);
  EXPECT_EQ("left", c[1].side);
  EXPECT_EQ(merkle::branch_hash(merkle::leaf_hash(h[0]), merkle::leaf_hash(h[1])), c[1].hash);
  EXPECT_EQ("none", merkle::proof(h, 4)[0].side);  // five leaves: the last one carried up
  EXPECT_TRUE(merkle::proof({h[0]}, 0).empty());
  EXPECT_TRUE(merkle::verify(h[0], {}, merkle::root({h[0]})));
}

TEST(MerkleTree, TamperedProofsAreRefused) {
  const auto h = fingerprints(5);
  const std::string root = merkle::root(h);
  const std::vector<merkle::Step> good = merkle::proof(h, 1);
  ASSERT_TRUE(merkle::verify(h[1], good, root));
  struct Case {
    const char* what;
    std::string entry_hash;
    std::vector<merkle::Step> steps;
    std::string root;
  };
  auto wrong_side = good;
  wrong_side[0].side = "right";  // the sibling of leaf 1 stands to its left
  auto unknown_side = good;
  unknown_side[1].side = "up";
  // A side that is not a known word is refused even where the node was only carried up.
  auto carried = merkle::proof(h, 4);
  ASSERT_EQ("none", carried[0].side);
  ASSERT_TRUE(merkle::verify(h[4], carried, root));
  carried[0].side = "skip";
  auto other_sibling = good;
  other_sibling[2].hash = merkle::leaf_hash(h[3]);
  auto dropped = good;
  dropped.pop_back();
  const Case cases[] = {
      {"a wrong side", h[1], wrong_side, root},
      {"an unknown side", h[1], unknown_side, root},
      {"an unknown side in place of none", h[4], carried, root},
      {"an empty root", h[1], good, ""},
      {"another leaf", h[2], good, root},
      {"an empty record fingerprint", "", good, root},
      {"another sibling", h[1], other_sibling, root},
      {"a step missing", h[1], dropped, root},
      {"an upper-case root", h[1], good,
       [&] {
         std::string upper = root;
         for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return upper;
       }()},
  };
  for (const Case& c : cases) EXPECT_FALSE(merkle::verify(c.entry_hash, c.steps, c.root)) << c.what;
  // Read back from data, a step with no side or hash fails verification instead of the reader.
  const json damaged = json::array({json::object(), nullptr, {{"side", "left"}}});
  EXPECT_FALSE(merkle::verify(h[1], merkle::steps_from_record(damaged), root));
  EXPECT_TRUE(merkle::verify(h[1], merkle::steps_from_record(merkle::steps_record(good)), root));
}

TEST(MerkleTree, ProofsOutsideTheTreeAreRefusedWithTheirSentences) {
  const auto h = fingerprints(3);
  struct Case {
    std::vector<std::string> data;
    long long index;
    const char* message;
  };
  const Case cases[] = {
      {{}, 0, "there is no tree to prove anything against"},
      {h, 3, "entry 3 is outside a tree of 3"},
      {h, -1, "entry -1 is outside a tree of 3"},
  };
  for (const Case& c : cases) {
    try {
      merkle::proof(c.data, c.index);
      ADD_FAILURE() << c.message;
    } catch (const merkle::MerkleError& error) {
      EXPECT_STREQ(c.message, error.what());
    }
  }
}

// Raw-byte hashing as Certificate Transparency defines it: SHA-256 over 0x00 + data for a leaf,
// 0x01 + the two children's 32 raw bytes for a node.
struct RawHashing {
  static std::string digest(const std::string& bytes) {
    const std::string hex = crypto::sha256_hex(bytes);
    std::string raw;
    for (std::size_t i = 0; i < 64; i += 2) raw.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return raw;
  }
  std::string leaf(std::string_view data) { return digest(std::string(1, '\0') + std::string(data)); }
  std::string branch(std::string_view left, std::string_view right) {
    return digest("\x01" + std::string(left) + std::string(right));
  }
};

std::string from_hex(std::string_view hex) {
  std::string raw;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    raw.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return raw;
}

std::string to_hex(std::string_view raw) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : raw) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

TEST(MerkleTree, HasTheShapeOfTheCertificateTransparencyTree) {
  // The published test inputs and roots of the first 1..8 leaves.
  const char* inputs[] = {
      "", "00", "10", "2021", "3031", "40414243", "5051525354555657", "606162636465666768696a6b6c6d6e6f"};
  const char* roots[] = {"6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d",
                         "fac54203e7cc696cf0dfcb42c92a1d9dbaf70ad9e621f4bd8d98662f00e3c125",
                         "aeb6bcfe274b70a14fb067a5e5578264db0fa9b51af5e0ba159158f329e06e77",
                         "d37ee418976dd95753c1c73862b9398fa2a2cf9b4ff0fdfe8b30cd95209614b7",
                         "4e3bbb1f7b478dcfe71fb631631519a3bca12c9aefca1612bfce4c13a86264d4",
                         "76e67dadbcdf1e10e1b74ddc608abd2f98dfb16fbce75277b5232a127f2087ef",
                         "ddb89be403809e325750d3d263cd78929c2942b7942a34b77e122c9594a74c8c",
                         "5dc9da79a70659a9ad559cb701ded9a2ab9d823aad2f4960cfe370eff4604328"};
  RawHashing hashing;
  std::vector<std::string> data;
  for (const char* input : inputs) data.push_back(from_hex(input));
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
            to_hex(merkle::root_with(hashing, {}, RawHashing::digest(""))));
  for (std::size_t n = 1; n <= 8; ++n) {
    const std::vector<std::string> first(data.begin(), data.begin() + n);
    const std::string root = merkle::root_with(hashing, first, "");
    EXPECT_EQ(roots[n - 1], to_hex(root)) << n;
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_TRUE(
          merkle::verify_with(hashing, first[i], merkle::proof_with(hashing, first, static_cast<long long>(i)), root))
          << n << " " << i;
    }
  }
}

}  // namespace
}  // namespace quorva
