#pragma once
// Fixtures of the update tests: Ed25519 keys made at test time, a recording
// download window and main window, and clocks whose pauses do not wait. The
// temporary folders and the scripted operator come from tests/support.
#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"
#include "update/download_dlg.h"
#include "update/firmware_check.h"

namespace morvane::test {

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline bool PathExistsForTest(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

inline std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// An Ed25519 key pair made for one test.
class SigningKey {
public:
    SigningKey() { key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); }
    ~SigningKey() { EVP_PKEY_free(key_); }
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    std::string PublicHex() const {
        std::array<uint8_t, 32> raw{};
        size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key_, raw.data(), &length);
        static const char kHex[] = "0123456789abcdef";
        std::string hex;
        for (uint8_t b : raw) {
            hex += kHex[b >> 4];
            hex += kHex[b & 15];
        }
        return hex;
    }
    std::string Sign(const std::string& content) const {
        std::string signature(64, '\0');
        size_t length = signature.size();
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(content.data()), content.size());
        EVP_MD_CTX_free(ctx);
        return signature;
    }

    // A firmware package's signature: over what it is published as (the
    // index's section, the firmware number its name gives, the name) and its
    // bytes, as README "Publishing firmware" has it.
    std::string SignPackage(const std::string& model, int version, const std::string& name,
                            const std::string& body) const {
        return Sign("morvane firmware package\nmodel=" + model +
                    "\nversion=" + std::to_string(version) + "\nname=" + name + "\n\n" + body);
    }
    // KLV20FW_1.27.pkg as the tests publish it.
    std::string SignKlv20Package(const std::string& body) const {
        return SignPackage("KLV 20", 1270, "KLV20FW_1.27.pkg", body);
    }

private:
    EVP_PKEY* key_ = nullptr;
};

// What the download windows were told, one line per call, in order.
struct WindowLog {
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::string> statuses;
    std::vector<int> positions;
    int cancel_at_pos = -1;  // press Cancel once the position reaches this
    void Add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    bool Has(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};

class RecordingWindow final : public IDownloadWindow {
public:
    explicit RecordingWindow(WindowLog& log) : log_(log) {}
    ~RecordingWindow() override { log_.Add("destroyed"); }
    bool Show(std::function<void()> on_cancel) override {
        on_cancel_ = std::move(on_cancel);
        log_.Add("show");
        return true;
    }
    void Hide() override { log_.Add("hide"); }
    void SetRange(int upper) override { log_.Add("range " + std::to_string(upper)); }
    void SetPos(int pos) override {
        {
            std::lock_guard<std::mutex> lock(log_.mutex);
            log_.positions.push_back(pos);
        }
        if (log_.cancel_at_pos >= 0 && pos >= log_.cancel_at_pos && on_cancel_) {
            log_.cancel_at_pos = -1;
            on_cancel_();  // as the Cancel button would, from the window's side
        }
    }
    void SetStatus(const std::string& text) override {
        std::lock_guard<std::mutex> lock(log_.mutex);
        log_.statuses.push_back(text);
    }

private:
    WindowLog& log_;
    std::function<void()> on_cancel_;
};

class RecordingWindowFactory final : public IDownloadWindowFactory {
public:
    WindowLog log;
    int created = 0;
    std::unique_ptr<IDownloadWindow> Create() override {
        ++created;
        log.Add("create");
        return std::make_unique<RecordingWindow>(log);
    }
};

class RecordingMainWindow final : public IMainWindowControl {
public:
    std::vector<std::string> events;
    void EnableMainWindow(bool enable) override { events.push_back(enable ? "enable" : "disable"); }
    void SetWaitCursor(bool on) override { events.push_back(on ? "wait" : "arrow"); }
};

// Real time for NowMs; pauses are added up and last at most 1 ms.
class ShortPauseClock final : public IClock {
public:
    std::atomic<uint64_t> paused_ms{0};
    uint32_t NowMs() override { return SystemClock::Instance().NowMs(); }
    void SleepMs(uint32_t ms) override {
        paused_ms += ms;
        SystemClock::Instance().SleepMs(ms > 0 ? 1 : 0);
    }
};

// Time moves only when the test moves it.
class ManualClock final : public IClock {
public:
    uint32_t NowMs() override { return now_; }
    void SleepMs(uint32_t ms) override { now_ += ms; }
    void Advance(uint32_t ms) { now_ += ms; }

private:
    std::atomic<uint32_t> now_{0};
};

// Every reading moves this clock on by a fixed step: a wait that is counted in
// readings passes without real time passing.
class SteppingClock final : public IClock {
public:
    explicit SteppingClock(uint32_t step_ms) : step_ms_(step_ms) {}
    uint32_t NowMs() override { return now_ += step_ms_; }
    void SleepMs(uint32_t ms) override { now_ += ms; }

private:
    uint32_t step_ms_;
    std::atomic<uint32_t> now_{0};
};

}  // namespace morvane::test
