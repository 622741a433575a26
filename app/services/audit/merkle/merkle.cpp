#include "services/audit/merkle/merkle.hpp"

#include <algorithm>

namespace quorva::merkle {

std::string HexHashing::leaf(std::string_view entry_hash) {
  buffer_.assign(1, LEAF_PREFIX);
  buffer_.append(entry_hash);
  std::string out(64, '\0');
  sha256_.hex_into(buffer_, *reinterpret_cast<char(*)[64]>(out.data()));
  return out;
}

std::string HexHashing::branch(std::string_view left, std::string_view right) {
  buffer_.assign(1, BRANCH_PREFIX);
  buffer_.append(left);
  buffer_.append(right);
  std::string out(64, '\0');
  sha256_.hex_into(buffer_, *reinterpret_cast<char(*)[64]>(out.data()));
  return out;
}

HexHashing::Hex HexHashing::leaf_hex(std::string_view entry_hash) {
  buffer_.assign(1, LEAF_PREFIX);
  buffer_.append(entry_hash);
  Hex out;
  sha256_.hex_into(buffer_, *reinterpret_cast<char(*)[64]>(out.data()));
  return out;
}

HexHashing::Hex HexHashing::branch(const Hex& left, const Hex& right) {
  char joined[129];
  joined[0] = BRANCH_PREFIX;
  std::copy(left.begin(), left.end(), joined + 1);
  std::copy(right.begin(), right.end(), joined + 65);
  Hex out;
  sha256_.hex_into(std::string_view(joined, sizeof joined), *reinterpret_cast<char(*)[64]>(out.data()));
  return out;
}

std::string leaf_hash(std::string_view entry_hash) {
  HexHashing hashing;
  return hashing.leaf(entry_hash);
}

std::string branch_hash(std::string_view left, std::string_view right) {
  HexHashing hashing;
  return hashing.branch(left, right);
}

void check_index(long long index, std::size_t count) {
  if (count == 0) throw MerkleError("there is no tree to prove anything against");
  if (index < 0 || static_cast<unsigned long long>(index) >= count) {
    throw MerkleError("entry " + std::to_string(index) + " is outside a tree of " + std::to_string(count));
  }
}

std::vector<std::vector<std::string>> levels(const std::vector<std::string>& entry_hashes) {
  HexHashing hashing;
  return levels_with(hashing, entry_hashes);
}

std::string root(const std::vector<std::string>& entry_hashes) {
  HexHashing hashing;
  return root_with(hashing, entry_hashes, EMPTY_ROOT);
}

std::vector<Step> proof(const std::vector<std::string>& entry_hashes, long long index) {
  HexHashing hashing;
  return proof_with(hashing, entry_hashes, index);
}

bool verify(std::string_view entry_hash, const std::vector<Step>& steps, std::string_view expected_root) {
  if (entry_hash.empty()) return false;
  HexHashing hashing;
  return verify_with(hashing, entry_hash, steps, expected_root);
}

nlohmann::json steps_record(const std::vector<Step>& steps) {
  nlohmann::json record = nlohmann::json::array();
  for (const Step& step : steps) record.push_back({{"side", step.side}, {"hash", step.hash}});
  return record;
}

std::vector<Step> steps_from_record(const nlohmann::json& record) {
  std::vector<Step> steps;
  if (!record.is_array()) return steps;
  const auto text = [](const nlohmann::json& step, const char* key) {
    if (!step.is_object()) return std::string();
    auto found = step.find(key);
    return found != step.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  for (const nlohmann::json& step : record) steps.push_back({text(step, "side"), text(step, "hash")});
  return steps;
}

}  // namespace quorva::merkle
