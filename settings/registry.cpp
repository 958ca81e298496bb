/*
 * Wraps one key of the settings store and caches its values in memory. A value copies its owner's
 * key handle when bound, reads through it on the first get and writes through it on each set. Two
 * flags carry the state: one says the memory copy counts, the other that the store still lacks it.
 */
#include "settings/registry.h"

#include <cstdint>
#include <cstdio>

namespace velmora {

namespace {

// One trace line, written whole and flushed, so that lines from other
// writers of standard output never land inside it.
void Trace(const std::string& text) {
    std::string line = "REG_TRACE:\t" + text + "\n";
    // The stream lock is recursive, so the stdio calls inside this pair can take it again without
    // blocking.
    flockfile(stdout);
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
    funlockfile(stdout);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

registry::registry(const std::string& subkey, int rootSelector) {
    const char* root = regos::RootKeyName(rootSelector);
    std::string line = "constructing registry for " + Quoted(subkey) + " ... ";
    if (regos::CreateKey(root, subkey, &m_key)) {
        Trace(line + "OK");
    } else {
        m_key = nullptr;
        Trace(line + "Failed!");
    }
}

registry::~registry() {
    Trace("destructing registry");
    regos::CloseKey(m_key);
}

registry::value::value(const registry& owner, std::string name)
    : m_key(owner.m_key), m_name(std::move(name)), m_data(4, '\0') {
    Trace("constructed object registry::value with name " + Quoted(m_name));
}

registry::value::~value() {
    // Only a set whose write failed leaves the flag up; this last try needs the owner's key still
    // open.
    if (m_dirty) write();
    Trace("destructed object registry::value with name " + Quoted(m_name));
}

const std::string& registry::value::get() {
    // Also true after a set whose write failed, so callers then see the new data, not the stored
    // bytes.
    if (m_loaded) return m_data;
    std::string line = "reading value for key " + Quoted(m_name) + " from registry ... ";
    char buffer[kRegistryReadLimit];
    uint32_t size = sizeof buffer;
    if (regos::QueryValue(m_key, m_name, buffer, &size)) {
        Trace(line + "OK (read data size is " + std::to_string(size) + " bytes)");
        // The size is now the count read, not the buffer's 1024; passing it keeps zero bytes
        // inside the data.
        m_data.assign(buffer, size);
        m_loaded = true;
        m_dirty = false;
    } else {
        Trace(line + "Failed!");
    }
    return m_data;
}

void registry::value::set(std::string data) {
    m_data = std::move(data);
    m_loaded = true;
    m_dirty = true;
    write();
}

bool registry::value::write() {
    std::string line = "writing current value of key " + Quoted(m_name) + " (data size is " +
                       std::to_string(m_data.size()) + " bytes) to registry ... ";
    // Tested before the cast, which would turn 4294967296 bytes into a size of 0.
    bool fits = m_data.size() <= UINT32_MAX;  // the stored form counts bytes in 32 bits
    if (fits &&
        regos::SetValue(m_key, m_name, m_data.data(), static_cast<uint32_t>(m_data.size()))) {
        Trace(line + "OK");
        m_dirty = false;
        m_loaded = true;
        return true;
    }
    Trace(line + "Failed!");
    return false;
}

}  // namespace velmora
