// The bank readers: one small bank per format, built here byte by byte, read
// back field by field; what each format loses on the way; the bad banks.
#include <gtest/gtest.h>

#include <string>

#include "editors/instrument/instrument_file.h"
#include "editors/desk/desk.h"
#include "files/instrument_bank.h"
#include "fuzz/file_test_support.h"
#include "shell/song.h"
#include "tests/support/bank_bytes.h"
#include "tests/support/test_env.h"

namespace {

using bankbytes::Bytes;
using tables::Instrument;

// Feeds hand-built bank bytes to banks::classify and banks::readBank and compares the kind, names,
// register values, losses and reasons that come back. Instruments of the different formats end up
// as the same eleven values, modulator before carrier for each register and the shared C0 last, so
// one helper checks them. Damaged input is made by shortening or overwriting a sound bank. A bank
// with at least one sound record may open and count the others in skipped, while a refused bank
// has a reason and no instruments. The last test goes through the instrument editor's loader and
// watches a slot of the song.
constexpr const char* fieldNames[] = {"20 mod", "20 car", "40 mod", "40 car", "60 mod", "60 car",
                                      "80 mod", "80 car", "E0 mod", "E0 car", "C0"};

// The length comes from expected, and fieldNames must keep the same order: a mismatch at index 3
// is reported as "40 car". EXPECT, not ASSERT, so that one run shows every wrong field.
void expectValues(const banks::BankInstrument& got, const Instrument& expected) {
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got.values[i], expected[i]) << got.name << ", " << fieldNames[i];
}

TEST(InstrumentBankTest, SbiBankKeepsItsRecordsAndDropsWhatAnOpl2CannotHold) {
    const banks::Bank bank = banks::readBank(bankbytes::sbiBank());
    ASSERT_TRUE(bank.ok()) << bank.reason;
    EXPECT_EQ(bank.format, "SBI");
    // ASSERT, because the lines below index the list and a shorter one would be read out of
    // bounds.
    ASSERT_EQ(bank.instruments.size(), 3u);
    EXPECT_EQ(bank.instruments[0].name, "Piano");
    expectValues(bank.instruments[0], {0x01, 0x11, 0x4F, 0x00, 0xF1, 0xD2, 0x53, 0x74, 0x00, 0x00, 0x06});
    EXPECT_EQ(bank.instruments[0].lost, "");
    EXPECT_EQ(bank.instruments[1].name, "Bass");
    // Waveform 5 is OPL3's; the chip reads its low two bits. The stereo bits of C0 go.
    expectValues(bank.instruments[1], {0x21, 0x31, 0x12, 0x05, 0xA4, 0xB5, 0x26, 0x37, 0x01, 0x02, 0x0E});
    // The modulator's waveform 5 has become 5 & 3 = 1 in the E0 field. The dropped stereo bits are
    // not reported; only the waveform is named as a loss.
    EXPECT_EQ(bank.instruments[1].lost, "OPL3 waveform");
    EXPECT_EQ(bank.instruments[2].name, "Organ");
    expectValues(bank.instruments[2], {0xE2, 0xE1, 0x80, 0x83, 0xF0, 0xF0, 0x0F, 0x0E, 0x01, 0x03, 0x01});
}

TEST(InstrumentBankTest, IbkHasAllOfItsHundredTwentyEightInstruments) {
    const banks::Bank bank = banks::readBank(bankbytes::ibkBank());
    ASSERT_TRUE(bank.ok()) << bank.reason;
    EXPECT_EQ(bank.format, "IBK");
    ASSERT_EQ(bank.instruments.size(), 128u);
    EXPECT_EQ(bank.instruments[0].name, "PIANO1");
    expectValues(bank.instruments[0], {0x31, 0x21, 0x1C, 0x03, 0xC2, 0xB3, 0x14, 0x25, 0x01, 0x00, 0x0A});
    // An instrument without a name keeps its place, unlike BNK's unused entries and WOPL's blank
    // ones, so GUNSHOT stays at index 127.
    EXPECT_EQ(bank.instruments[1].name, "");
    EXPECT_EQ(bank.instruments[127].name, "GUNSHOT");
    expectValues(bank.instruments[127], {0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x03, 0x02, 0x01});
}

TEST(InstrumentBankTest, Op2TakesTheFirstVoiceAndJoinsKeyScaleLevelAndLevel) {
    const banks::Bank bank = banks::readBank(bankbytes::op2Bank());
    ASSERT_TRUE(bank.ok()) << bank.reason;
    EXPECT_EQ(bank.format, "OP2");
    ASSERT_EQ(bank.instruments.size(), 175u);
    EXPECT_EQ(bank.instruments[0].name, "Acoustic Grand Piano");
    // Register 40 has the key scale level in its top two bits and the level in the low six: 0x9F
    // is 2 << 6 | 31, and 0x45 is 1 << 6 | 5.
    expectValues(bank.instruments[0], {0x21, 0x31, 0x9F, 0x45, 0xF2, 0xE3, 0x53, 0x64, 0x01, 0x02, 0x0C});
    EXPECT_EQ(bank.instruments[0].lost, "second voice dropped");
    EXPECT_EQ(bank.instruments[174].name, "Open Triangle");
    expectValues(bank.instruments[174], {0x02, 0x0E, 0x3F, 0xC0, 0xF8, 0xF6, 0x0F, 0x07, 0x00, 0x03, 0x06});
    // No loss here, so the note about a second voice depends on the instrument and not on the
    // format alone.
    EXPECT_EQ(bank.instruments[174].lost, "");
}

TEST(InstrumentBankTest, BnkBuildsRegistersFromItsFieldsInNameOrder) {
    const banks::Bank bank = banks::readBank(bankbytes::bnkBank());
    ASSERT_TRUE(bank.ok()) << bank.reason;
    EXPECT_EQ(bank.format, "BNK");
    ASSERT_EQ(bank.instruments.size(), 2u);  // the unused entry is left out
    // An unused entry is no fault: skipped counts only records that could not be read.
    EXPECT_EQ(bank.skipped, 0);
    // The list follows the bank's name records, not the alphabet, so TRUMPET precedes BASS1. In
    // its values 0xB1 is 0x80 + 0x20 + 0x10 + 1, 0x94 is 2 << 6 | 20, and 0x0A is 5 << 1 | 0.
    EXPECT_EQ(bank.instruments[0].name, "TRUMPET");
    // 20: tremolo, sustaining, KSR, multiple 1 | vibrato, multiple 2; 40: KSL 2, level 20 | KSL 1;
    // 60 and 80 from attack/decay and sustain/release; C0: feedback 5, FM (connection 0).
    expectValues(bank.instruments[0], {0xB1, 0x42, 0x94, 0x40, 0xF2, 0xA5, 0x46, 0x37, 0x01, 0x03, 0x0A});
    EXPECT_EQ(bank.instruments[1].name, "BASS1");
    expectValues(bank.instruments[1], {0x01, 0x00, 0x00, 0x00, 0x11, 0x00, 0x11, 0x00, 0x00, 0x00, 0x01});
}

// HMI's banks: every name record is an instrument whatever its flag (a
// melodic bank has 0 in all of them), and connection 0 is frequency
// modulation where AdLib's 0 is both operators sounding.
TEST(InstrumentBankTest, HmiBnkTakesEveryRecordWithItsOwnConnection) {
    for (const uint8_t kickFlag : {35, 0}) {
        SCOPED_TRACE(kickFlag);
        Bytes bytes = bankbytes::hmiBnk();
        // Name records start at byte 28 and take 12 bytes: a two-byte index, the flag, then the
        // name. The third one's flag is therefore at 28 + 2 * 12 + 2 = 54.
        bytes[54] = kickFlag;
        const banks::Bank bank = banks::readBank(bytes);
        ASSERT_TRUE(bank.ok()) << bank.reason;
        EXPECT_EQ(bank.format, "BNK");
        ASSERT_EQ(bank.instruments.size(), 3u);
        EXPECT_EQ(bank.skipped, 0);
        EXPECT_EQ(bank.instruments[0].name, "PIANO");
        expectValues(bank.instruments[0], {0x31, 0x31, 0x0A, 0x00, 0xF4, 0xE2, 0x25, 0x36, 0x00, 0x00, 0x06});
        EXPECT_EQ(bank.instruments[1].name, "ORGAN");
        expectValues(bank.instruments[1], {0x62, 0x00, 0x14, 0x00, 0xC3, 0x00, 0x13, 0x00, 0x00, 0x00, 0x01});
        EXPECT_EQ(bank.instruments[2].name, "KICK");
        expectValues(bank.instruments[2], {0x00, 0x00, 0x00, 0x00, 0xF8, 0x00, 0x08, 0x00, 0x00, 0x00, 0x0E});
    }
    // The same records as AdLib's version 1.0: the unused ones go, and the
    // connection byte reads the other way.
    Bytes adlib = bankbytes::hmiBnk();
    adlib[0] = 1;
    // Byte 42 is the flag of the second name record, 28 + 12 + 2. Setting it keeps ORGAN in the
    // list, while PIANO, whose flag is 0, drops out.
    adlib[42] = 1;
    const banks::Bank bank = banks::readBank(adlib);
    ASSERT_TRUE(bank.ok()) << bank.reason;
    ASSERT_EQ(bank.instruments.size(), 2u);
    EXPECT_EQ(bank.instruments[0].name, "ORGAN");
    // Only the low bit turns over: ORGAN's C0 goes from 0x01 to 0x00 and KICK's from 0x0E to 0x0F,
    // with the feedback in the bits above unchanged.
    EXPECT_EQ(bank.instruments[0].values[tables::feedbackConnection], 0x00);
    EXPECT_EQ(bank.instruments[1].name, "KICK");
    EXPECT_EQ(bank.instruments[1].values[tables::feedbackConnection], 0x0F);
}

// The file stores the carrier first, so the reader has to swap each pair to reach the order of
// fieldNames. A mistake there would exchange the two columns of the expected values.
TEST(InstrumentBankTest, WoplTakesModulatorAfterCarrierAndLeavesBlankPlacesOut) {
    const banks::Bank bank = banks::readBank(bankbytes::woplBank());
    ASSERT_TRUE(bank.ok()) << bank.reason;
    EXPECT_EQ(bank.format, "WOPL");
    ASSERT_EQ(bank.instruments.size(), 2u);
    EXPECT_EQ(bank.instruments[0].name, "Lead");
    expectValues(bank.instruments[0], {0x01, 0x21, 0x8F, 0x10, 0xA2, 0xF4, 0x16, 0x35, 0x02, 0x02, 0x0B});
    EXPECT_EQ(bank.instruments[0].lost, "OPL3 waveform");
    EXPECT_EQ(bank.instruments[1].name, "Pad");
    expectValues(bank.instruments[1], {0x62, 0x61, 0x20, 0x00, 0x72, 0x71, 0x0E, 0x0F, 0x01, 0x00, 0x00});
    EXPECT_EQ(bank.instruments[1].lost, "operators 3-4 dropped");
}

// A name may fill all 32 bytes with no zero after it, or be padded with spaces.
TEST(InstrumentBankTest, WoplNamesMayFillTheirWholeField) {
    const std::string full = "Electric Grand Piano (bright) v2";
    // Guards the test itself: a shorter text would leave a zero in the field and no longer try the
    // case without a terminator.
    ASSERT_EQ(full.size(), 32u);
    Bytes b = bankbytes::woplBank();
    // The first instrument follows a 19-byte header and 34 bytes about the bank, at 53.
    // Instruments take 66 bytes, so the second starts at 119.
    constexpr size_t start = 19 + 34;
    bankbytes::put(b, start, full);
    bankbytes::put(b, start + 66, "Pad" + std::string(29, ' '));
    const banks::Bank bank = banks::readBank(b);
    ASSERT_TRUE(bank.ok()) << bank.reason;
    EXPECT_EQ(bank.skipped, 0);
    ASSERT_EQ(bank.instruments.size(), 2u);
    EXPECT_EQ(bank.instruments[0].name, full);
    // The values match those of the unchanged bank, so a name without a zero neither runs into the
    // fields after it nor shifts them.
    expectValues(bank.instruments[0], {0x01, 0x21, 0x8F, 0x10, 0xA2, 0xF4, 0x16, 0x35, 0x02, 0x02, 0x0B});
    EXPECT_EQ(bank.instruments[1].name, "Pad");
}

// Works on a copy, so the caller's bytes stay whole. A size beyond the present one would add zeros
// instead of cutting.
Bytes cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

TEST(InstrumentBankTest, ContentDecidesWhatAFileIs) {
    using banks::FileKind;
    Bytes sbi = bankbytes::sbiRecord(std::string_view("SBI\x1A", 4), "One", {1, 2, 3});
    Bytes sbiWithTail = sbi;
    // An SBI record takes 52 bytes, so 28 follow it here: too few for a second record, and the
    // file still counts as a single instrument.
    sbiWithTail.resize(80, 0x77);
    Bytes woplHeader;
    // The length is given because the marker ends in a zero, which a plain C string would lose.
    bankbytes::put(woplHeader, 0, std::string_view("WOPL3-BANK\0", 11));
    Bytes bnkHeader{1, 0};
    bankbytes::put(bnkHeader, 2, "ADLIB-");
    // Without a marker the size decides: eleven bytes are one raw instrument, twelve are unknown.
    // A bank's marker is enough by itself, so a file cut right after it still counts as a bank and
    // readBank can say what is wrong.
    const struct {
        const char* name;
        Bytes bytes;
        FileKind kind;
    } cases[] = {
        {"eleven bytes", Bytes(11, 0x20), FileKind::ourInstrument},
        {"one SBI", sbi, FileKind::sbi},
        {"one SBI with bytes after it", sbiWithTail, FileKind::sbi},
        {"two SBI records", bankbytes::concat({sbi, sbi}), FileKind::bank},
        // A damaged record does not make the rest of the bank a single instrument's tail.
        {"two SBI records, the second's marker gone", bankbytes::concat({sbi, Bytes(52, 0)}), FileKind::bank},
        {"three SBI records, the second's marker gone, the last cut",
         bankbytes::concat({sbi, Bytes(52, 0), cut(sbi, 40)}), FileKind::bank},
        {"a 2OP record", bankbytes::sbiRecord(std::string_view("2OP\x1A", 4), "x", {}), FileKind::bank},
        {"IBK", Bytes{'I', 'B', 'K', 0x1A}, FileKind::bank},
        {"OP2", Bytes{'#', 'O', 'P', 'L', '_', 'I', 'I', '#'}, FileKind::bank},
        {"WOPL", woplHeader, FileKind::bank},
        {"BNK", bnkHeader, FileKind::bank},
        {"twelve bytes", Bytes(12, 0x20), FileKind::unknown},
        {"empty", {}, FileKind::unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(banks::classify(c.bytes), c.kind) << c.name;
}

// Takes and returns a copy, so calls can be nested to damage several places, as with the two BNK
// indices below.
Bytes with(Bytes b, size_t at, std::initializer_list<uint8_t> values) {
    bankbytes::put(b, at, values);
    return b;
}

TEST(InstrumentBankTest, BadBanksAreRefusedWithTheirReason) {
    const Bytes sbiRecord = bankbytes::sbiRecord(std::string_view("SBI\x1A", 4), "One", {1});
    Bytes unterminated = sbiRecord;
    // The name field is the 32 bytes after the marker; filling it leaves no room for a zero. Both
    // records of the bank get this fault, since one sound record would let it open.
    bankbytes::put(unterminated, 4, std::string(32, 'n'));
    Bytes woplTwoBanks = bankbytes::woplBank();
    bankbytes::be16(woplTwoBanks, 13, 2);
    Bytes woplAllBlank = bankbytes::woplBank();
    // The flags are 39 bytes into an instrument, and 0x04 marks a blank place. The two set here,
    // at 92 and 158, are the ones the bank has in use.
    woplAllBlank[19 + 34 + 39] = 0x04;
    woplAllBlank[19 + 34 + 66 + 39] = 0x04;
    // Both records in use point past the data, in a file that holds all of it.
    const Bytes bnkBadIndices = with(with(bankbytes::bnkBank(), 28, {7, 0}), 40, {9, 0});
    // Sizes sit just under a limit. IBK needs 4 + 128 * 16 + 128 * 9 = 3204 bytes and gets 3203.
    // BNK data starts at 64 in records of 30, so 64 + 30 + 5 and 64 + 2 * 30 - 1 each hold one
    // whole record. Overwritten numbers are little-endian: {0, 1, 0, 0} puts the data at 256, and
    // {4, 0} claims four in use where three are held.
    const struct {
        const char* name;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"SBI bank with half a record", bankbytes::concat({sbiRecord, cut(sbiRecord, 30)}),
         "SBI bank cut short: a record is not whole"},
        {"SBI bank of unterminated names", bankbytes::concat({unterminated, unterminated}),
         "SBI bank: name of record 1 not terminated"},
        {"IBK marker alone", Bytes{'I', 'B', 'K', 0x1A}, "IBK bank cut short"},
        {"IBK one byte short", cut(bankbytes::ibkBank(), 3203), "IBK bank cut short"},
        {"OP2 one byte short", cut(bankbytes::op2Bank(), 11907), "OP2 bank cut short"},
        {"BNK header cut", cut(bankbytes::bnkBank(), 20), "BNK bank cut short"},
        {"BNK names past the end", with(bankbytes::bnkBank(), 10, {100, 0}), "BNK name list runs past the end"},
        {"BNK data offset past the end", with(bankbytes::bnkBank(), 16, {0, 1, 0, 0}), "BNK data lies past the end"},
        {"BNK more used than held", with(bankbytes::bnkBank(), 8, {4, 0}),
         "BNK bank: more in use than it holds"},
        {"BNK indices past the data", bnkBadIndices, "BNK bank: record 1 points past the end"},
        {"BNK data cut after its first record", cut(bankbytes::bnkBank(), 64 + 30 + 5),
         "BNK bank cut short: data for 1 of its 3 instruments"},
        {"HMI BNK cut inside its data", cut(bankbytes::hmiBnk(), 64 + 2 * 30 - 1),
         "BNK bank cut short: data for 1 of its 3 instruments"},
        {"WOPL header cut", cut(bankbytes::woplBank(), 15), "WOPL bank cut short"},
        {"WOPL counting a bank it lacks", woplTwoBanks, "WOPL bank: its counts run past the end"},
        {"WOPL unknown version", with(bankbytes::woplBank(), 11, {9, 0}), "WOPL version 9 is not known"},
        {"WOPL only blank places", woplAllBlank, "WOPL bank holds no instruments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const banks::Bank bank = banks::readBank(c.bytes);
        EXPECT_FALSE(bank.ok());
        // A refusal must not hand over part of a bank, even where its first record could be read.
        EXPECT_TRUE(bank.instruments.empty());
        EXPECT_EQ(bank.reason, c.reason);
    }
}

TEST(InstrumentBankTest, BanksWithSomeUnsoundRecordsOpenWithTheSoundOnes) {
    Bytes sbi = bankbytes::sbiBank();
    sbi[2 * 52] = 'X';  // the third record's marker
    const banks::Bank sbiBank = banks::readBank(sbi);
    ASSERT_TRUE(sbiBank.ok()) << sbiBank.reason;
    EXPECT_EQ(sbiBank.instruments.size(), 2u);
    EXPECT_EQ(sbiBank.skipped, 1);

    Bytes ibk = bankbytes::ibkBank();
    // IBK names take nine bytes from 2052 on, so this is the sixth. Nine letters fill the field
    // and leave no terminating zero, which makes the record unsound; in WOPL a full field is
    // allowed.
    bankbytes::put(ibk, 2052 + 5 * 9, "NINECHARS");
    const banks::Bank ibkBank = banks::readBank(ibk);
    ASSERT_TRUE(ibkBank.ok()) << ibkBank.reason;
    EXPECT_EQ(ibkBank.instruments.size(), 127u);
    EXPECT_EQ(ibkBank.skipped, 1);
    // The skipped record leaves no gap: instruments after it move down by one, and GUNSHOT goes
    // from 127 to 126.
    EXPECT_EQ(ibkBank.instruments[127 - 1].name, "GUNSHOT");

    // Two records, the second's marker gone: the first opens, the second is counted.
    const banks::Bank twoSbi = banks::readBank(bankbytes::concat({cut(bankbytes::sbiBank(), 52), Bytes(52, 0)}));
    ASSERT_TRUE(twoSbi.ok()) << twoSbi.reason;
    EXPECT_EQ(twoSbi.instruments.size(), 1u);
    EXPECT_EQ(twoSbi.skipped, 1);

    // One index past the data in a whole file is that record's fault alone.
    const banks::Bank bnk = banks::readBank(with(bankbytes::bnkBank(), 28, {7, 0}));
    ASSERT_TRUE(bnk.ok()) << bnk.reason;
    ASSERT_EQ(bnk.instruments.size(), 1u);
    // TRUMPET's index was the one overwritten. Compare the cut BNK files above, which are refused
    // outright because data is missing from the file itself.
    EXPECT_EQ(bnk.instruments[0].name, "BASS1");
    EXPECT_EQ(bnk.skipped, 1);
}

class BankFileTest : public testenv::TrackerTest {
protected:
    filetest::TempFolder folder{::testing::TempDir()};
};

// Through the instrument file code: a bank fills the list and leaves the
// slot; a bad bank is refused and the slot stays; without a list to show
// it, a bank is refused.
TEST_F(BankFileTest, LoadingABankLeavesTheSlotForTheList) {
    // No value is zero, so a slot that was cleared, or filled from the bank, would differ from it.
    const Instrument before{1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3};
    const std::string path = folder.file("gm.op2");
    filetest::writeBytes(path, bankbytes::op2Bank());
    song::writeInstrument(desk::doc(), 4, before);
    banks::Bank bank;
    ASSERT_TRUE(instreditor::loadInstrumentFile(path, 4, &bank).ok);
    EXPECT_EQ(bank.instruments.size(), 175u);
    EXPECT_EQ(song::readInstrument(desk::doc(), 4), before);

    // The same file loaded a moment ago, so the missing list is the only cause of this refusal.
    const files::FileResult withoutList = instreditor::loadInstrumentFile(path, 4);
    EXPECT_FALSE(withoutList.ok);
    EXPECT_EQ(song::readInstrument(desk::doc(), 4), before);

    // The first 100 bytes still contain the OP2 marker, so the file is taken for a bank and the
    // reader's own reason comes through the loader unchanged.
    filetest::writeBytes(path, cut(bankbytes::op2Bank(), 100));
    // A new object, because bank still holds the 175 instruments of the first load and could not
    // show that a refused load adds none.
    banks::Bank refused;
    const files::FileResult bad = instreditor::loadInstrumentFile(path, 4, &refused);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.reason, "OP2 bank cut short");
    EXPECT_TRUE(refused.instruments.empty());
    EXPECT_EQ(song::readInstrument(desk::doc(), 4), before);
}

}  // namespace
