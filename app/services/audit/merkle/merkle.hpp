#pragma once
// The Merkle tree over the record: leaves in ledger order, paired level by level (0 with 1, 2 with
// 3, ...), an odd last node carried up unchanged (never duplicated: that would let two different
// ledgers share a root), until one node is left. Single-leaf proofs name the sibling's side at
// every level ("left", "right", or "none" where the node was carried up).
//
// The tree is generic over how a leaf and a branch are hashed (`Hashing`, below), so the same
// shape serves the ledger's hex-text tree and raw-byte trees. The tree knows nothing of the
// database. Every answer is computed afresh; nothing is kept.
//
// A Hashing is any type with
//   std::string leaf(std::string_view data);                         // a level-0 node
//   std::string branch(std::string_view left, std::string_view right);  // the parent of two nodes
// Nodes are byte strings whose meaning the Hashing decides (hex text for the ledger).

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/user_error.hpp"
#include "services/books/hashing/hashing.hpp"

namespace quorva::merkle {

// A request the tree cannot answer (a proof of an empty tree, or of a leaf it does not have).
struct MerkleError : UserError {
  using UserError::UserError;
};

// The tag bytes that keep a leaf from ever being read as a branch.
inline constexpr char LEAF_PREFIX = '\x00';
inline constexpr char BRANCH_PREFIX = '\x01';

// The root of an empty tree: SHA-256 of zero bytes.
inline constexpr std::string_view EMPTY_ROOT = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// One step of a proof. `side` is "left" (the sibling stands left and is hashed first), "right",
// or "none" (no partner at this level; `hash` is ""). A proof read from outside may carry any
// other text, which verification refuses.
struct Step {
  std::string side;
  std::string hash;
};

// The ledger's hashing: SHA-256 in lower-case hex over LEAF_PREFIX + the record fingerprint's
// hex text, and over BRANCH_PREFIX + left hex + right hex (the texts, not their raw bytes).
// Holds a reusable SHA-256: one per thread.
class HexHashing {
 public:
  // A node held without a heap allocation, for trees of a million leaves.
  using Hex = std::array<char, 64>;
  std::string leaf(std::string_view entry_hash);
  std::string branch(std::string_view left, std::string_view right);
  Hex leaf_hex(std::string_view entry_hash);
  Hex branch(const Hex& left, const Hex& right);

 private:
  hashing::Sha256 sha256_;
  std::string buffer_;
};

// leaf_hash and branch_hash of the ledger's tree, one call each.
std::string leaf_hash(std::string_view entry_hash);
std::string branch_hash(std::string_view left, std::string_view right);

// The level above `nodes`: branch hashes of each pair, an odd last node carried up as it is.
template <class Hashing>
std::vector<std::string> level_above(Hashing& hashing, const std::vector<std::string>& nodes) {
  std::vector<std::string> above;
  above.reserve((nodes.size() + 1) / 2);
  for (std::size_t i = 0; i + 1 < nodes.size(); i += 2) above.push_back(hashing.branch(nodes[i], nodes[i + 1]));
  if (nodes.size() % 2 == 1) above.push_back(nodes.back());
  return above;
}

// Every level, bottom first (level 0 the leaf hashes of `data`), ending with the one-node level
// of the root; no levels at all for no data.
template <class Hashing>
std::vector<std::vector<std::string>> levels_with(Hashing& hashing, const std::vector<std::string>& data) {
  std::vector<std::vector<std::string>> levels;
  if (data.empty()) return levels;
  std::vector<std::string> level;
  level.reserve(data.size());
  for (const std::string& item : data) level.push_back(hashing.leaf(item));
  levels.push_back(std::move(level));
  while (levels.back().size() > 1) levels.push_back(level_above(hashing, levels.back()));
  return levels;
}

// The root over nodes that are already leaf hashes (the tree above level 0), consuming them;
// `empty_root` for none. Nodes may be any byte container the Hashing's branch takes.
template <class Hashing, class Node>
std::string root_of_leaves(Hashing& hashing, std::vector<Node> nodes, std::string_view empty_root) {
  if (nodes.empty()) return std::string(empty_root);
  while (nodes.size() > 1) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i + 1 < nodes.size(); i += 2) nodes[kept++] = hashing.branch(nodes[i], nodes[i + 1]);
    if (nodes.size() % 2 == 1) nodes[kept++] = nodes.back();
    nodes.resize(kept);
  }
  return std::string(nodes.front().begin(), nodes.front().end());
}

// The root over `data`; `empty_root` when there is none.
template <class Hashing>
std::string root_with(Hashing& hashing, const std::vector<std::string>& data, std::string_view empty_root) {
  std::vector<std::string> leaves;
  leaves.reserve(data.size());
  for (const std::string& item : data) leaves.push_back(hashing.leaf(item));
  return root_of_leaves(hashing, std::move(leaves), empty_root);
}

// Throws MerkleError unless `index` names one of `count` leaves.
void check_index(long long index, std::size_t count);

// The proof of the leaf at zero-based `index`, from nodes that are already leaf hashes: one step
// per level below the root (none for a one-leaf tree). Throws MerkleError "there is no tree to
// prove anything against" for no leaves and "entry {index} is outside a tree of {count}" for an
// index outside them.
// With `root`, the root the same pass arrives at is written there.
template <class Hashing, class Node>
std::vector<Step> proof_of_leaves(Hashing& hashing, std::vector<Node> nodes, long long index,
                                  std::string* root = nullptr) {
  check_index(index, nodes.size());
  std::vector<Step> steps;
  auto position = static_cast<std::size_t>(index);
  while (nodes.size() > 1) {
    const std::size_t partner = position % 2 == 0 ? position + 1 : position - 1;
    if (partner < nodes.size()) {
      steps.push_back(
          {partner > position ? "right" : "left", std::string(nodes[partner].begin(), nodes[partner].end())});
    } else {
      steps.push_back({"none", ""});
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i + 1 < nodes.size(); i += 2) nodes[kept++] = hashing.branch(nodes[i], nodes[i + 1]);
    if (nodes.size() % 2 == 1) nodes[kept++] = nodes.back();
    nodes.resize(kept);
    position /= 2;
  }
  if (root) *root = std::string(nodes.front().begin(), nodes.front().end());
  return steps;
}

// The proof of the leaf of data[index] (see proof_of_leaves).
template <class Hashing>
std::vector<Step> proof_with(Hashing& hashing, const std::vector<std::string>& data, long long index) {
  check_index(index, data.size());
  std::vector<std::string> leaves;
  leaves.reserve(data.size());
  for (const std::string& item : data) leaves.push_back(hashing.leaf(item));
  return proof_of_leaves(hashing, std::move(leaves), index);
}

// Whether walking `steps` up from the leaf of `data` arrives at `expected_root` exactly. False for
// an empty root, and at once for a side other than "left", "right" or "none".
template <class Hashing>
bool verify_with(Hashing& hashing, std::string_view data, const std::vector<Step>& steps,
                 std::string_view expected_root) {
  if (expected_root.empty()) return false;
  std::string current = hashing.leaf(data);
  for (const Step& step : steps) {
    if (step.side == "none") continue;
    if (step.side == "left") {
      current = hashing.branch(step.hash, current);
    } else if (step.side == "right") {
      current = hashing.branch(current, step.hash);
    } else {
      return false;
    }
  }
  return current == expected_root;
}

// ---- The ledger's tree over record fingerprints (hex texts) -----------------------------

// levels, root, proof and verify of the ledger's tree (HexHashing; the empty root EMPTY_ROOT).
// verify also answers false for an empty record fingerprint.
std::vector<std::vector<std::string>> levels(const std::vector<std::string>& entry_hashes);
std::string root(const std::vector<std::string>& entry_hashes);
std::vector<Step> proof(const std::vector<std::string>& entry_hashes, long long index);
bool verify(std::string_view entry_hash, const std::vector<Step>& steps, std::string_view expected_root);

// A proof as data: [{"side": ..., "hash": ...}, ...]; and back, where a step missing its side or
// hash reads them as "" (so a damaged proof fails verification rather than the reader).
nlohmann::json steps_record(const std::vector<Step>& steps);
std::vector<Step> steps_from_record(const nlohmann::json& record);

}  // namespace quorva::merkle
