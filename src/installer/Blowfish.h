#pragma once

// Blowfish (libcrypto's block cipher) in CBC mode, as the payload's directory block is enciphered.

#include <QByteArray>

#include <cstdint>
#include <memory>

struct TBlowfishContext {
    TBlowfishContext();
    ~TBlowfishContext();
    TBlowfishContext(const TBlowfishContext&) = delete;
    TBlowfishContext& operator=(const TBlowfishContext&) = delete;

    struct TKeySchedule;
    std::unique_ptr<TKeySchedule> Schedule;  // S-boxes and P-array
    uint8_t InitialChainingValue[8] = {};
    uint8_t ChainingValue[8] = {};
};

// key length 1 to 56 bytes (false otherwise); a null chaining value means 8 zero bytes.
bool BlowfishInit(TBlowfishContext& context, const uint8_t* key, int keyLength, const uint8_t* initialChainingValue);
void BlowfishEncryptBlock(const TBlowfishContext& context, uint8_t block[8]);
void BlowfishDecryptBlock(const TBlowfishContext& context, uint8_t block[8]);
void BlowfishEncryptCBC(TBlowfishContext& context, uint8_t block[8]);
void BlowfishDecryptCBC(TBlowfishContext& context, uint8_t block[8]);
void XorBuffer(uint8_t* target, const uint8_t* with, int size);
// Clears the whole context: chaining values, S-boxes and P-array.
void BlowfishBurn(TBlowfishContext& context);

// The directory block: a check block built from the key string, the 64-bit plaintext length, then the
// plaintext padded to whole blocks. Decryption fails on a wrong key or when fewer than that many bytes follow.
bool BlowfishDecryptStream(const uint8_t* input, qint64 size, QByteArray& output, const QByteArray& keyString);
QByteArray BlowfishEncryptStream(const QByteArray& plain, const QByteArray& keyString);
