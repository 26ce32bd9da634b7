// The sample disc made once by the build for every test that plays or reads
// it: the disc folder as mkdisc writes it (build/sample-disc), and the
// writers' files, as tools::SampleDiscFiles gives them, saved in one file
// (build/sample-files.bin) by the sample_files program.  Making the disc
// takes seconds; each test runs in a process of its own and would otherwise
// make it again.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/lib/pak.h"

namespace testdisc {

// The disc folder the build made.
std::filesystem::path Folder();

// A copy of that folder at `to` (replaced when it exists), for a test that
// runs the game on it or damages it.  False with a message.
bool CopyDisc(const std::filesystem::path& to, std::string& error);

// The disc's archive.  False with a message when it is missing.
bool LoadArchive(std::vector<u8>& archive, std::string& error);

// The writers' files in their order.  False with a message when the saved
// file is missing or damaged.
bool LoadFiles(std::vector<tools::PakInputFile>& files, std::string& error);

// Saves `files` at `path` for LoadFiles (written beside, then renamed).
bool SaveFiles(const std::string& path, const std::vector<tools::PakInputFile>& files, std::string& error);

}  // namespace testdisc
