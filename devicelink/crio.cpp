// The link object's error recording and its in-memory directory: lookups,
// checksums, initialisation, and loading and storing block 0.
#include "devicelink/crio.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "devicelink/byteorder.h"
#include "devicelink/dircheck.h"
#include "platform/clock.h"

char last_error[128];

CRio::CRio() {}

CRio::~CRio() {}

// Formats like vsnprintf into out[n]. When the text does not fit and the
// format embeds a string (a PC path, a name), that string is cut instead of
// the end of the message: its tail is kept behind "...", so the text still
// reads as its wording says.
static void format_error(char *out, size_t n, const char *fmt, va_list ap) {
  va_list a;
  va_copy(a, ap);
  int len = vsnprintf(out, n, fmt, a);
  va_end(a);
  if (len < 0) {
    out[0] = 0;
    return;
  }
  if (static_cast<size_t>(len) < n) return;

  // Find the first %s; only plain int conversions may come before it.
  int ints_before = 0;
  const char *conv = nullptr;
  for (const char *p = fmt; *p; p++) {
    if (*p != '%') continue;
    char c = p[1];
    if (c == '%') {
      p++;
    } else if (c == 's') {
      conv = p;
      break;
    } else if (c != 0 && strchr("dixXuc", c)) {
      ints_before++;
      p++;
    } else {
      return;  // a conversion this shortening does not know: the plain cut stands
    }
  }
  if (!conv) return;

  char pfmt[128];
  size_t pfmt_len = static_cast<size_t>(conv - fmt);
  if (pfmt_len >= sizeof pfmt) return;
  memcpy(pfmt, fmt, pfmt_len);
  pfmt[pfmt_len] = 0;

  char prefix[128];
  char suffix[128];
  va_copy(a, ap);
  int plen = vsnprintf(prefix, sizeof prefix, pfmt, a);
  va_end(a);
  va_copy(a, ap);
  for (int i = 0; i < ints_before; i++) (void)va_arg(a, int);
  const char *s = va_arg(a, const char *);
  int slen = vsnprintf(suffix, sizeof suffix, conv + 2, a);
  va_end(a);
  if (!s || plen < 0 || slen < 0) return;
  if (static_cast<size_t>(plen) >= sizeof prefix || static_cast<size_t>(slen) >= sizeof suffix)
    return;

  size_t fixed = static_cast<size_t>(plen) + static_cast<size_t>(slen) + 3;  // 3 for "..."
  if (fixed + 1 >= n) return;
  size_t keep = n - 1 - fixed;
  size_t have = strlen(s);
  if (keep > have) keep = have;
  char *o = out;
  memcpy(o, prefix, static_cast<size_t>(plen));
  o += plen;
  memcpy(o, "...", 3);
  o += 3;
  memcpy(o, s + have - keep, keep);
  o += keep;
  memcpy(o, suffix, static_cast<size_t>(slen) + 1);
}

void CRio::LogError(int iIDError, const char *pszFormat, ...) {
  va_list ap;
  va_start(ap, pszFormat);
  format_error(m_szError, sizeof m_szError, pszFormat, ap);
  va_end(ap);
  static_assert(sizeof last_error == sizeof m_szError);
  memcpy(last_error, m_szError, sizeof last_error);
  m_iIDError = iIDError;
  m_iSysError = 0;
}

int valid_entries(const CDirHeader &h) {
  return h.m_usCountEntry < CRIO_MAX_ENTRY ? h.m_usCountEntry : CRIO_MAX_ENTRY;
}

CDirEntry *CRio::FindFile(const char *pszFile) {
  // A name longer than the field is on no entry; a stored name need not be
  // terminated on a damaged player (100 bytes then, all of them the name), so
  // the comparison stays within the field.
  if (strlen(pszFile) > CRIO_SIZE_NAME) return nullptr;
  int count = valid_entries(m_cDirBlock.m_cDirHeader);
  for (int i = 0; i < count; i++) {
    CDirEntry &e = m_cDirBlock.m_acDirEntry[i];
    if (strncmp(e.m_szName, pszFile, CRIO_SIZE_NAME) == 0) return &e;
  }
  return nullptr;
}

unsigned CRio::FindFirstFree32KBlock() {
  // Blocks at or above the declared capacity are not on the player, whatever
  // the usage table says of them.
  unsigned n = m_cDirBlock.m_cDirHeader.m_usCount32KBlockAvailable;
  if (n > CRIO_MAX_32KBLOCK) n = CRIO_MAX_32KBLOCK;
  for (unsigned b = 0; b < n; b++)
    if (m_cDirBlock.m_auc32KBlockUsed[b] == 0xFF) return b;
  return CRIO_NONE;
}

unsigned short CRio::CalculateChecksum1() {
  const uint8_t *h = reinterpret_cast<const uint8_t *>(&m_cDirBlock.m_cDirHeader);
  uint16_t sum = m_cDirBlock.m_cDirHeader.m_usChecksum1;
  for (int i = 0; i < 256; i++) sum = static_cast<uint16_t>(sum - get_le16(h + 2 * i));
  return sum;
}

unsigned short CRio::CalculateChecksum2() {
  const uint8_t *b = reinterpret_cast<const uint8_t *>(&m_cDirBlock);
  return negated_word_sum(b + sizeof(CDirHeader), (CRIO_SIZE_32KBLOCK - sizeof(CDirHeader)) / 2);
}

int CRio::Initialize() {
  CDirHeader &h = m_cDirBlock.m_cDirHeader;
  memset(&h, 0, sizeof h);
  h.m_usCount32KBlockAvailable = 1024;
  h.m_usCount32KBlockRemaining = 1024;
  memset(m_cDirBlock.m_acDirEntry, 0, sizeof m_cDirBlock.m_acDirEntry);
  memset(m_cDirBlock.m_auc32KBlockUsed, 0xFF, sizeof m_cDirBlock.m_auc32KBlockUsed);
  memset(m_cDirBlock.m_ausFAT, 0, sizeof m_cDirBlock.m_ausFAT);
  return 1;
}

void CRio::StampDirectory() {
  CDirHeader &h = m_cDirBlock.m_cDirHeader;
  // Order matters: the header checksum covers the time stamp and the body checksum.
  h.m_lTimeLastUpdate = static_cast<int32_t>(dos::time());
  h.m_usChecksum2 = CalculateChecksum2();
  h.m_usChecksum1 = CalculateChecksum1();
}

int CRio::TxDirectory() {
  StampDirectory();
  return TxStampedDirectory();
}

int CRio::TxStampedDirectory() {
  uint8_t *buf = new (std::nothrow) uint8_t[2 * CRIO_SIZE_32KBLOCK];
  if (!buf) {
    LogError(CRIO_ERROR_ALLOC, "new failed");
    return 0;
  }
  uint8_t *back = buf + CRIO_SIZE_32KBLOCK;
  memcpy(buf, &m_cDirBlock, CRIO_SIZE_32KBLOCK);
  // A store is done only once block 0 reads back as it was sent: a block
  // that does not keep what is programmed into it (worn) must not pass for
  // a stored directory. The block's own read back (--verify) is this one.
  const int verify = m_iVerify;
  m_iVerify = 0;
  int ok = 0;
  bool differs = false;
  for (int attempt = 0; attempt < 3 && !ok; attempt++) {
    // The directory's end records carry 0 for both neighbours, not "none".
    if (!Tx32KBlock(buf, 0, 0, 0) || !RxDirectoryBlock(back)) break;
    ok = memcmp(back, buf, CRIO_SIZE_32KBLOCK) == 0;
    if (!ok) {
      differs = true;
      if (m_lTxResends < LONG_MAX) m_lTxResends++;
    }
  }
  m_iVerify = verify;
  if (!ok && differs)
    LogError(CRIO_ERROR_TXBLOCKRETRY,
             "too many retries for tx block: it does not read back as written");
  if (ok) IOOutro();
  delete[] buf;
  return ok;
}

int CRio::RxDirectory() {
  uint8_t *buf = new (std::nothrow) uint8_t[CRIO_SIZE_32KBLOCK];
  if (!buf) {
    LogError(CRIO_ERROR_ALLOC, "new failed");
    return 0;
  }
  int ok = RxDirectoryBlock(buf);
  if (ok) {
    IOOutro();
    ok = LoadDirectory(buf);
  }
  delete[] buf;
  return ok;
}

int CRio::LoadDirectory(const void *pv) {
  memcpy(&m_cDirBlock, pv, CRIO_SIZE_32KBLOCK);
  m_iDirSound = 0;
  if (!dir_checksums_match(m_cDirBlock)) {
    LogError(CRIO_ERROR_CORRUPT, "invalid directory checksum, initialization recommended");
    return 0;
  }
  char why[160];
  m_iDirSound = dir_check(m_cDirBlock, false, why, sizeof why);
  return 1;
}
