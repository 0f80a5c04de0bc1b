// The words that begin with "--" (and -h). The recognition rules of the
// command line never look at a word that starts with '-', so these are
// answered before those rules run, and a run that asks for one of them does
// nothing else.
#pragma once

#include <string>
#include <vector>

enum class LongOption { kNone, kHelp, kShowVersion, kUnknown };

// What the arguments ask for, argv[0] skipped: kUnknown (with the first such
// word in unknownWord) when any word starting with "--" is not one of ours,
// so that a mistyped option never runs a mode; else kHelp when --help or -h
// is among them; else kShowVersion for --version; else kNone.
[[nodiscard]] LongOption findLongOption(int argc, char* const* argv, std::string& unknownWord);

// True when --dry-run is among the arguments: the run then shows the moves
// and folders it would make and writes nothing (platform/dry_run.h).
[[nodiscard]] bool asksForDryRun(int argc, char* const* argv);

// True when --verify is among the arguments: archive members are read and
// checked against their stored CRC before that CRC is trusted.
[[nodiscard]] bool asksForVerify(int argc, char* const* argv);

// The archive kinds --archives=LIST asks for, as RunOptions::archiveKinds
// bits (every kind when the word is absent; the last such word counts), or
// one of these with the offending word in badWord.
constexpr int kArchiveListBad = -1;         // not a list of distinct kinds from zip,7z,rar
constexpr int kArchiveListUnreadable = -2;  // names 7z or rar in a build without libarchive
[[nodiscard]] int askedArchiveKinds(int argc, char* const* argv, std::string& badWord);

// The thread count --threads=N asks for: 0 when the word is absent (one
// thread per core), -1 when N is not a whole number from 1 to kMaxThreads
// (the offending word in badWord). The last such word counts.
[[nodiscard]] int askedThreadCount(int argc, char* const* argv, std::string& badWord);

// The files of every --dat=FILE word, in order (a run then identifies
// against them instead of the built-in table). False, with the word in
// badWord, for a --dat= without a file.
[[nodiscard]] bool askedDatFiles(int argc, char* const* argv, std::vector<std::string>& files,
                                 std::string& badWord);

// "VellQor 1.00" and what this build carries: the table's size, the CRC-32
// and inflate implementations, the archive kinds it reads, and the settings
// folder in use.
void printVersion();

// Answers the long option on the standard streams and gives the exit status;
// for kNone it does nothing and returns -1.
[[nodiscard]] int answerLongOption(LongOption option, const std::string& unknownWord);
