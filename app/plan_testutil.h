// The player's directory as the plan tests build it for a case: its files
// in order, each with the byte its first four bytes are (so its property
// bytes), and the blocks left free.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devicelink/crio.h"
#include "devicelink/room.h"

/// A player file as a case names it.
struct PlayerFile {
  std::string name;
  int64_t bytes;
  char fill;  // the byte of its first four
};

/// A directory of 1024 blocks (block 0 taken) holding `files` in that order
/// with `remaining` blocks free.
inline CDirBlock plan_test_directory(const std::vector<PlayerFile> &files, int remaining) {
  CDirBlock d = {};
  d.m_cDirHeader.m_usCountEntry = static_cast<uint16_t>(files.size());
  d.m_cDirHeader.m_usCount32KBlockAvailable = 1024;
  d.m_cDirHeader.m_usCount32KBlockRemaining = static_cast<uint16_t>(remaining);
  for (unsigned char &u : d.m_auc32KBlockUsed) u = 0xFF;
  d.m_auc32KBlockUsed[0] = 0x00;
  for (size_t i = 0; i < files.size(); i++) {
    CDirEntry &e = d.m_acDirEntry[i];
    snprintf(e.m_szName, sizeof e.m_szName, "%s", files[i].name.c_str());
    e.m_lSize = static_cast<int32_t>(files[i].bytes);
    e.m_usCount32KBlock = static_cast<uint16_t>(blocks_for(files[i].bytes));
    memset(e.m_aucProperty, files[i].fill, sizeof e.m_aucProperty);
  }
  return d;
}
