#include "installer/Blowfish.h"

#include "installer/PayloadFormat.h"

// The low-level block interface is the one that takes a plain key schedule; the EVP route would need the
// legacy provider loaded for Blowfish.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/crypto.h>

#include <cstring>

struct TBlowfishContext::TKeySchedule {
    BF_KEY Key;
};

TBlowfishContext::TBlowfishContext() : Schedule(std::make_unique<TKeySchedule>()) {}

TBlowfishContext::~TBlowfishContext() { BlowfishBurn(*this); }

namespace {

// The cipher key: the low byte of each of the first 56 characters of the key string, the rest zero.
std::array<uint8_t, payload::CipherKeySize> CipherKey(const QByteArray& keyString)
{
    std::array<uint8_t, payload::CipherKeySize> key{};
    for (int i = 0; i < std::min<int>(keyString.size(), payload::CipherKeySize); ++i)
        key[i] = static_cast<uint8_t>(keyString[i]);
    return key;
}

// What the first block deciphers to under the right key.
std::array<uint8_t, 8> CheckBlock(const QByteArray& keyString, const std::array<uint8_t, 8>& iv)
{
    std::array<uint8_t, 8> block{};
    for (int i = 0; i < keyString.size(); ++i) {
        const int at = (i + 1) % 8;
        block[at] ^= static_cast<uint8_t>(keyString[i]) ^ iv[at];
    }
    return block;
}

bool InitForPayload(TBlowfishContext& context, const QByteArray& keyString)
{
    const auto key = CipherKey(keyString);
    const auto iv = payload::InitialChainingValue();
    return BlowfishInit(context, key.data(), static_cast<int>(key.size()), iv.data());
}

} // namespace

bool BlowfishInit(TBlowfishContext& context, const uint8_t* key, int keyLength, const uint8_t* initialChainingValue)
{
    if (keyLength < 1 || keyLength > 56)
        return false;
    BF_set_key(&context.Schedule->Key, keyLength, key);
    if (initialChainingValue)
        std::memcpy(context.InitialChainingValue, initialChainingValue, 8);
    else
        std::memset(context.InitialChainingValue, 0, 8);
    std::memcpy(context.ChainingValue, context.InitialChainingValue, 8);
    return true;
}

void BlowfishEncryptBlock(const TBlowfishContext& context, uint8_t block[8])
{
    BF_ecb_encrypt(block, block, &context.Schedule->Key, BF_ENCRYPT);
}

void BlowfishDecryptBlock(const TBlowfishContext& context, uint8_t block[8])
{
    BF_ecb_encrypt(block, block, &context.Schedule->Key, BF_DECRYPT);
}

void BlowfishEncryptCBC(TBlowfishContext& context, uint8_t block[8])
{
    XorBuffer(block, context.ChainingValue, 8);
    BlowfishEncryptBlock(context, block);
    std::memcpy(context.ChainingValue, block, 8);
}

void BlowfishDecryptCBC(TBlowfishContext& context, uint8_t block[8])
{
    uint8_t cipher[8];
    std::memcpy(cipher, block, 8);
    BlowfishDecryptBlock(context, block);
    XorBuffer(block, context.ChainingValue, 8);
    std::memcpy(context.ChainingValue, cipher, 8);
}

void XorBuffer(uint8_t* target, const uint8_t* with, int size)
{
    for (int i = 0; i < size; ++i)
        target[i] ^= with[i];
}

void BlowfishBurn(TBlowfishContext& context)
{
    OPENSSL_cleanse(context.Schedule.get(), sizeof(TBlowfishContext::TKeySchedule));
    OPENSSL_cleanse(context.InitialChainingValue, 8);
    OPENSSL_cleanse(context.ChainingValue, 8);
}

bool BlowfishDecryptStream(const uint8_t* input, qint64 size, QByteArray& output, const QByteArray& keyString)
{
    output.clear();
    TBlowfishContext context;
    if (size < 16 || !InitForPayload(context, keyString))
        return false;
    uint8_t block[8];
    std::memcpy(block, input, 8);
    BlowfishDecryptCBC(context, block);
    const auto expected = CheckBlock(keyString, payload::InitialChainingValue());
    if (std::memcmp(block, expected.data(), 8) != 0) {
        BlowfishBurn(context);
        return false;
    }
    std::memcpy(block, input + 8, 8);
    BlowfishDecryptCBC(context, block);
    int64_t length = 0;
    for (int i = 7; i >= 0; --i)
        length = (length << 8) | block[i];
    const qint64 available = (size - 16) / 8 * 8;
    if (length < 0 || length > available) {
        BlowfishBurn(context);
        return false;
    }
    output.resize(static_cast<qsizetype>(length));
    for (qint64 at = 0; at < length; at += 8) {
        std::memcpy(block, input + 16 + at, 8);
        BlowfishDecryptCBC(context, block);
        std::memcpy(output.data() + at, block, static_cast<size_t>(std::min<qint64>(8, length - at)));
    }
    BlowfishBurn(context);
    return true;
}

QByteArray BlowfishEncryptStream(const QByteArray& plain, const QByteArray& keyString)
{
    TBlowfishContext context;
    if (!InitForPayload(context, keyString))
        return {};
    const qsizetype blocks = (plain.size() + 7) / 8;
    QByteArray out(16 + blocks * 8, '\0');
    auto* at = reinterpret_cast<uint8_t*>(out.data());
    const auto check = CheckBlock(keyString, payload::InitialChainingValue());
    std::memcpy(at, check.data(), 8);
    BlowfishEncryptCBC(context, at);
    const auto length = static_cast<uint64_t>(plain.size());
    for (int i = 0; i < 8; ++i)
        at[8 + i] = static_cast<uint8_t>(length >> (8 * i));
    BlowfishEncryptCBC(context, at + 8);
    std::memcpy(at + 16, plain.constData(), static_cast<size_t>(plain.size()));
    for (qsizetype b = 0; b < blocks; ++b)
        BlowfishEncryptCBC(context, at + 16 + 8 * b);
    return out;
}
