// The link object to the Rio PMP300 and the player's stored formats.
//
// The player keeps its files in 32K blocks (32768 bytes). Block 0 holds the
// directory block: a 512-byte header with two checksums, 60 file entries of
// 128 bytes, one usage byte per block (0xFF free, 0x00 in use) and one chain
// word per block (the next block of the same file, 0 for none). Every 512-byte
// page written to the player is followed by a 16-byte end record.
//
// All of it is stored byte for byte: packed, no gaps, multi-byte fields
// little-endian. The in-memory copy is the same 32768-byte image, so it is
// sent and received as raw bytes; this build relies on a little-endian host
// for the directory's fields, and checksums and end records are computed and
// built byte by byte.
//
// A page is 512 bytes (64 per block), page number = block x 64 + page in the
// block; an erase unit is 8192 bytes (16 pages); an 8192K block is 256 blocks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the directory block is used in place as the player stores it");

constexpr int CRIO_MAX_ENTRY = 60;         // entries in the directory
constexpr int CRIO_MAX_32KBLOCK = 8192;    // room in usage and chain tables
constexpr int CRIO_SIZE_32KBLOCK = 32768;  // bytes per 32K block
constexpr int CRIO_SIZE_PAGE = 512;        // data bytes per page
constexpr int CRIO_SIZE_NAME = 100;        // bytes of m_szName
constexpr uint16_t CRIO_NONE = 0xFFFF;     // "no block" for prev/next

#pragma pack(push, 1)

struct CDirHeader {
  uint16_t m_usCountEntry;              // valid entries, at most 60
  uint16_t m_usCount32KBlockAvailable;  // capacity in 32K blocks
  uint16_t m_usCount32KBlockUsed;       // blocks in use (block 0 once claimed)
  uint16_t m_usCount32KBlockRemaining;  // blocks still free for files
  char m_acNotUsed[2];
  int32_t m_lTimeLastUpdate;  // seconds since 1970 of the last store
  uint16_t m_usChecksum1;     // makes the 256 header words sum to 0
  uint16_t m_usChecksum2;     // 0 minus the sum of the words behind the header
  char m_acNotUsed2[494];
};

struct CDirEntry {
  uint16_t m_usPos32KBlock;    // first block of the file
  uint16_t m_usCount32KBlock;  // blocks of the file: size / 32768 rounded up
  uint16_t m_usSize32KMod;     // size mod 32768; 0 = last block full
  int32_t m_lSize;             // size in bytes
  char m_acNotUsed[5];
  int32_t m_lTimeUpload;           // seconds since 1970 of the upload
  unsigned char m_aucProperty[4];  // the file's first four bytes, reversed
  char m_acNotUsed3[5];
  char m_szName[CRIO_SIZE_NAME];  // zero-terminated, zero-filled
};

struct CDirBlock {
  CDirHeader m_cDirHeader;
  CDirEntry m_acDirEntry[CRIO_MAX_ENTRY];
  unsigned char m_auc32KBlockUsed[CRIO_MAX_32KBLOCK];  // 0xFF free, 0x00 in use
  uint16_t m_ausFAT[CRIO_MAX_32KBLOCK];                // next block, 0 = none
};

struct CEnd512ByteBlock {
  uint32_t m_ulPos512ByteBlockNextMult256;  // next x 16384; 0xFFFFFFFF none
  uint8_t m_ucPos8192KBlockNext1;           // next >> 8; 0xFF none
  uint8_t m_ucPos8192KBlockNext2;           // the same again
  uint32_t m_ulPos512ByteBlockPrevMult256;  // prev x 16384; 0xFFFFFFFF none
  uint8_t m_ucPos8192KBlockPrev1;           // prev >> 8; 0xFF none
  uint8_t m_ucPos8192KBlockPrev2;           // the same again
  uint16_t m_usChecksum;                    // 0 minus the sum of the page's words
  uint16_t m_usPos32KBlockPrevMult256;      // (prev x 256) mod 65536; 0xFFFF none
};

#pragma pack(pop)

static_assert(sizeof(CDirHeader) == 512);
static_assert(offsetof(CDirHeader, m_usCountEntry) == 0x00);
static_assert(offsetof(CDirHeader, m_usCount32KBlockAvailable) == 0x02);
static_assert(offsetof(CDirHeader, m_usCount32KBlockUsed) == 0x04);
static_assert(offsetof(CDirHeader, m_usCount32KBlockRemaining) == 0x06);
static_assert(offsetof(CDirHeader, m_acNotUsed) == 0x08);
static_assert(offsetof(CDirHeader, m_lTimeLastUpdate) == 0x0A);
static_assert(offsetof(CDirHeader, m_usChecksum1) == 0x0E);
static_assert(offsetof(CDirHeader, m_usChecksum2) == 0x10);
static_assert(offsetof(CDirHeader, m_acNotUsed2) == 0x12);

static_assert(sizeof(CDirEntry) == 128);
static_assert(offsetof(CDirEntry, m_usPos32KBlock) == 0x00);
static_assert(offsetof(CDirEntry, m_usCount32KBlock) == 0x02);
static_assert(offsetof(CDirEntry, m_usSize32KMod) == 0x04);
static_assert(offsetof(CDirEntry, m_lSize) == 0x06);
static_assert(offsetof(CDirEntry, m_acNotUsed) == 0x0A);
static_assert(offsetof(CDirEntry, m_lTimeUpload) == 0x0F);
static_assert(offsetof(CDirEntry, m_aucProperty) == 0x13);
static_assert(offsetof(CDirEntry, m_acNotUsed3) == 0x17);
static_assert(offsetof(CDirEntry, m_szName) == 0x1C);

static_assert(sizeof(CDirBlock) == CRIO_SIZE_32KBLOCK);
static_assert(offsetof(CDirBlock, m_cDirHeader) == 0x0000);
static_assert(offsetof(CDirBlock, m_acDirEntry) == 0x0200);
static_assert(offsetof(CDirBlock, m_auc32KBlockUsed) == 0x2000);
static_assert(offsetof(CDirBlock, m_ausFAT) == 0x4000);

static_assert(sizeof(CEnd512ByteBlock) == 16);
static_assert(offsetof(CEnd512ByteBlock, m_ulPos512ByteBlockNextMult256) == 0x0);
static_assert(offsetof(CEnd512ByteBlock, m_ucPos8192KBlockNext1) == 0x4);
static_assert(offsetof(CEnd512ByteBlock, m_ucPos8192KBlockNext2) == 0x5);
static_assert(offsetof(CEnd512ByteBlock, m_ulPos512ByteBlockPrevMult256) == 0x6);
static_assert(offsetof(CEnd512ByteBlock, m_ucPos8192KBlockPrev1) == 0xA);
static_assert(offsetof(CEnd512ByteBlock, m_ucPos8192KBlockPrev2) == 0xB);
static_assert(offsetof(CEnd512ByteBlock, m_usChecksum) == 0xC);
static_assert(offsetof(CEnd512ByteBlock, m_usPos32KBlockPrevMult256) == 0xE);

enum {
  CRIO_ERROR_ALLOC = 0,
  CRIO_ERROR_IOPRERM = 1,
  CRIO_ERROR_TXBLOCKRETRY = 2,
  CRIO_ERROR_RXBLOCKRETRY = 3,
  CRIO_ERROR_CORRUPT = 4,
  CRIO_ERROR_FILENOTFOUND = 5,
  CRIO_ERROR_MAXDIRENTRY = 6,
  CRIO_ERROR_MEMORY = 7,
  CRIO_ERROR_OPEN = 8,
  CRIO_ERROR_STAT = 9,
  CRIO_ERROR_READ = 10,
  CRIO_ERROR_WRITE = 11,
  CRIO_ERROR_INTERRUPTED = 12,
  CRIO_ERROR_CHECKSUM = 13,
  CRIO_ERROR_NOPORT = 14,  // no parallel port at the base (one that refuses is IOPRERM)
  CRIO_ERROR_NOCOPY = 15,  // no copy of the directory can be kept on this PC: nothing stored
};

struct UploadSource;

/// Builds in the 16 bytes at `rec` the end record of a page of a block whose
/// file goes on from `prev` to `next` (CRIO_NONE: none), with `checksum`.
void build_end_record(uint8_t *rec, unsigned prev, unsigned next, uint16_t checksum);

/// The entries of the table that a header's count names: the count, at most
/// 60 whatever a loaded header claims.
int valid_entries(const CDirHeader &h);

/// The application's error text: every error the link object records, NUL-terminated.
extern char last_error[128];

/// Status reads at each delay point of the opening sequence (0 at load).
extern int IODELAY_1;
/// Status reads at each delay point of a nibble read (0 at load).
extern int IODELAY_2;

/// The link to the player: its port, the in-memory directory and the last error.
class CRio {
 public:
  CDirBlock m_cDirBlock;  // in-memory copy of the player's directory block
  char m_szError[128];    // text of the most recent error
  int m_iPortBase;        // I/O address of the parallel port
  int m_iPortData;        // data register = base
  int m_iPortStatus;      // status register = base + 1
  int m_iPortControl;     // control register = base + 2
  int m_iIDError;         // CRIO_ERROR_* of the most recent error
  // errno of the PC file call behind the most recent error (its reason is in
  // the text too), 0 when that error came from no such call.
  int m_iSysError = 0;
  // Set by Rx32KBlock: 1 when every attempt of the block read last came in
  // with a page whose end record's checksum does not match its bytes (the
  // bytes of the last attempt are in the buffer), else 0.
  int m_iRxChecksumBad = 0;
  // Set by Rx32KBlock: 1 when the block read last is erased, every page
  // never written (m_iRxChecksumBad is set too: no checksum vouches for it).
  int m_iRxErased = 0;
  // Set by Rx32KBlockRetry: bit n set when page n of the block read last did
  // not match its end record's checksum or is erased; by RxDirectoryBlock:
  // the pages taken so, as they stand.
  uint64_t m_ullRxPagesBad = 0;
  // The end record of the first page of the block read last: its links to
  // the previous and next block of the same file.
  unsigned char m_aucRxEndFirst[sizeof(CEnd512ByteBlock)] = {};
  // Blocks read again because a page's checksum did not match (a count for
  // reports; it never wraps past its maximum).
  long m_lRxRereads = 0;
  // 1: Tx32KBlock reads each block back after writing it and compares; a
  // block that differs fails that attempt and is sent again.
  int m_iVerify = 0;
  // Blocks sent again because they did not read back as written (never wraps).
  long m_lTxResends = 0;
  // The verdict of the last LoadDirectory on the block it took: 1 when both
  // checksums matched and every file's chain is sound (dir_check), else 0.
  int m_iDirSound = 0;

  /// Sets none of the design's fields: Set and RxDirectory (or Initialize)
  /// come before any transfer.
  CRio();
  ~CRio();

  /// Formats the error into m_szError (shortening an embedded path to fit) and last_error.
  void LogError(int iIDError, const char *pszFormat, ...) __attribute__((format(printf, 3, 4)));

  /// The first valid entry named exactly `pszFile` (case-sensitive), or null;
  /// a field of 100 bytes without a NUL is a name of 100 characters.
  CDirEntry *FindFile(const char *pszFile);
  /// The lowest block marked free below the declared capacity
  /// (m_usCount32KBlockAvailable, at most 8192), or 0xFFFF when there is none.
  unsigned FindFirstFree32KBlock();
  /// The header checksum of the in-memory block; stores nothing.
  unsigned short CalculateChecksum1();
  /// The body checksum of the in-memory block; stores nothing.
  unsigned short CalculateChecksum2();
  /// Resets the in-memory directory to an empty player of 1024 blocks; 1.
  int Initialize();

  /// Points the link at the port at `iPortBase` without touching it; 1.
  int Set(int iPortBase);
  /// Waits up to 18 ticks for the ready bit: 1 when it came, 0 on timeout.
  /// Shows the screen first when it is due (console_present_if_due), so a
  /// transfer's progress window reaches the terminal.
  int WaitAck();
  /// Sends the opening sequence that starts every block attempt; 1.
  int IOIntro();
  /// Sends the closing sequence that ends a directory or upload operation; 1.
  int IOOutro();

  /// One attempt to write 32768 bytes at `pv` to a block: 1, or 0 on a ready timeout.
  int Tx32KBlockRetry(void *pv, unsigned uiPos32KBlock, unsigned uiPos32KBlockPrev,
                      unsigned uiPos32KBlockNext);
  /// Writes a block with up to 3 attempts, an 18-tick pause after each failed
  /// one (the screen shown when due); with m_iVerify an attempt also reads
  /// the block back, and one that differs fails: 1, or 0 with the error logged.
  int Tx32KBlock(void *pv, unsigned uiPos32KBlock, unsigned uiPos32KBlockPrev,
                 unsigned uiPos32KBlockNext);
  /// One attempt to read a block into the 32768 bytes at `pv`, each page
  /// checked against its end record's checksum: 1 when every page matched,
  /// 2 when the block came in whole but a page did not match or was erased,
  /// 3 when every page is erased (data and end record all 0xFF), 0 on a
  /// ready timeout.
  int Rx32KBlockRetry(void *pv, unsigned uiPos32KBlock);
  /// Reads a block with up to 3 attempts, an 18-tick pause after each failed
  /// one (the screen shown when due); a checksum mismatch fails an attempt.
  /// 1 when read (m_iRxChecksumBad set when the last attempt still
  /// mismatched), or 0 with the error logged.
  int Rx32KBlock(void *pv, unsigned uiPos32KBlock);

  /// Reads block 0 into the 32768 bytes at `pv`, page by page: a page is
  /// taken from the first attempt whose checksum matched, or as it stands
  /// once two attempts brought the same bytes (m_iRxChecksumBad then set).
  /// 1, or 0 with the error logged: a ready timeout, or pages that read
  /// differently each time (the link at fault, not the directory).
  int RxDirectoryBlock(void *pv);

  /// Stamps the in-memory directory with the time and sets both checksums.
  void StampDirectory();
  /// Stamps, checksums and stores the in-memory directory in block 0, done
  /// only once it reads back as sent: 1, or 0 with the error logged.
  int TxDirectory();
  /// TxDirectory without the stamp: stores the directory as it stands.
  int TxStampedDirectory();
  /// Reads the first page of block `uiPos32KBlock`: its 512 bytes to
  /// `pvPage`, its end record to the 16 bytes at `pvRecord`. 1 when the
  /// checksum matches, 2 when not or the page is erased, 0 with the error
  /// logged after three ready timeouts.
  int RxFirstPage(unsigned uiPos32KBlock, void *pvPage, void *pvRecord);
  /// Loads block 0 into the in-memory directory: 1 when both checksums match, else 0.
  int RxDirectory();
  /// The load's own part, without the port: takes the 32768 bytes at `pv` as
  /// read from block 0 into the in-memory directory and checks them once,
  /// the verdict in m_iDirSound. 1 when both checksums match, else 0 with
  /// the reason logged (the bytes are kept).
  int LoadDirectory(const void *pv);

  /// Uploads the PC file at `pszPathFile` and appends its entry (directory not stored): 1 or 0.
  /// The player's name is the path's last part (dos::last_part); the file is
  /// sent as a PcFileSource (TxSource), opened once the entry count allows it. A name the
  /// player holds already is refused, unless `iReplace`: then the first entry
  /// of that name is removed once every block of the new file went, so one
  /// store of the directory puts the new file in the place of the old.
  int TxFile(char *pszPathFile, int (*pfProgress)(int, int), int iReplace = 0);
  /// Uploads the measured source `src` under its name and appends its entry
  /// (directory not stored): 1 or 0, with the checks, reasons and `iReplace`
  /// of TxFile, the source's `shown` in the reasons that name a file. A
  /// source whose Changed says it no longer holds what was measured fails
  /// once its blocks went ("file '%s' changed while being copied").
  int TxSource(UploadSource &src, int (*pfProgress)(int, int), int iReplace = 0);
  /// Downloads the player file named as the last part of `pszPathFile` to that path: 1 or 0.
  /// Stopped by `pfProgress`, it removes the incomplete PC file.
  /// With `pszName`, the player file of that name is written to the path.
  int RxFile(char *pszPathFile, int (*pfProgress)(int, int), const char *pszName = nullptr);
  /// Removes the entry named exactly `pszFile` and frees its blocks (directory not stored): 1 or 0.
  int DeleteFile(const char *pszFile);
};
