// Builds the practice businesses that come with the program: reads <from>/manifest.json, builds
// each listed business's books from <from>/<slug>.books.json into <out>/<slug>.db, and writes
// <out>/manifest.json, the same list with each business's counts filled in. Every file is
// written under a temporary name and renamed once whole, so a failed build leaves nothing that
// looks finished.
//
//   make-practice-books --from app/profiles --out build/profiles

#include <CLI/CLI.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "services/practice/practice_books/practice_books.hpp"
#include "services/practice/training/training.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

int main(int argc, char** argv) {
  CLI::App app{"Builds the practice businesses from their data files."};
  fs::path from;
  fs::path out;
  app.add_option("--from", from, "the folder of manifest.json and the data files")->required();
  app.add_option("--out", out, "where the books and the filled-in manifest go")->required();
  CLI11_PARSE(app, argc, argv);

  try {
    std::ifstream in(from / "manifest.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    json manifest = json::parse(text.str());
    fs::create_directories(out);
    for (json& entry : manifest.at("profiles")) {
      const std::string slug = entry.at("slug").get<std::string>();
      if (!quorva::training::is_safe_slug(slug)) throw std::runtime_error("unsafe slug " + slug);
      const fs::path unfinished = out / (slug + ".db.partial");
      fs::remove(unfinished);
      const auto started = std::chrono::steady_clock::now();
      const quorva::practice_books::BuiltCounts counts =
          quorva::practice_books::build(from / (slug + ".books.json"), unfinished);
      fs::rename(unfinished, out / (slug + ".db"));
      entry["entries"] = counts.entries;
      entry["documents"] = counts.documents;
      entry["contacts"] = counts.contacts;
      entry["bank_lines"] = counts.bank_lines;
      const auto took =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      std::cout << slug << ": " << counts.entries << " entries, " << counts.documents << " documents, "
                << counts.contacts << " contacts, " << counts.bank_lines << " bank lines in " << took.count()
                << " ms\n";
    }
    const fs::path written = out / "manifest.json.partial";
    {
      std::ofstream file(written, std::ios::binary | std::ios::trunc);
      file << manifest.dump(2) << "\n";
      if (!file) throw std::runtime_error("cannot write " + written.string());
    }
    fs::rename(written, out / "manifest.json");
  } catch (const std::exception& error) {
    std::cerr << "make-practice-books: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
