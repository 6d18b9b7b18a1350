// The engine's DOS calls with every file it creates or opens read and written through a
// dos::BufferedFile, for a program that runs the engine single-user on files no other program
// uses meanwhile (the upgrade, QXRENUM): a record or page costs a copy instead of a system call.
// A commit or close writes the file's buffer out first, so the engine's flush points keep their
// order; what a killed program had not written out is lost as on a machine that lost power.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "isam/dos_file.h"
#include "platform/dos/buffered_file.h"

namespace ormb::isam {

class BufferedDosEntry : public DosEntry {
public:
    // At most `capacity` bytes of buffer for each open file.
    explicit BufferedDosEntry(std::size_t capacity) : capacity_(capacity) {}

    std::uint16_t Create(std::string_view path, Creating creating, dos::Handle& handle) override;
    std::uint16_t Open(std::string_view path, std::uint8_t mode, dos::Handle& handle) override;
    std::uint16_t Close(dos::Handle handle) override;
    std::uint16_t Seek(dos::Handle handle, std::int32_t offset, dos::SeekOrigin origin,
                       std::uint32_t& position) override;
    std::uint16_t ReadAt(dos::Handle handle, std::uint32_t offset, void* buffer,
                         std::uint32_t count, std::uint32_t& done) override;
    std::uint16_t WriteAt(dos::Handle handle, std::uint32_t offset, const void* buffer,
                          std::uint32_t count, std::uint32_t& done) override;
    std::uint16_t WriteZerosAt(dos::Handle handle, std::uint32_t offset, std::uint32_t count,
                               std::uint32_t& done) override;
    std::uint16_t Commit(dos::Handle handle) override;
    std::uint16_t Duplicate(dos::Handle handle, dos::Handle& copy) override;
    std::uint16_t WriteOut(dos::Handle handle) override;
    std::uint16_t CloseUnwritten(dos::Handle handle) override;

private:
    // Puts a handle just opened behind a buffer.
    std::uint16_t Track(dos::Handle handle);
    // The buffered file of a handle the entry did not open is none: such calls go straight on.
    dos::BufferedFile* Find(dos::Handle handle);

    std::size_t capacity_;
    std::vector<std::unique_ptr<dos::BufferedFile>> files_;  // by handle
};

}  // namespace ormb::isam
