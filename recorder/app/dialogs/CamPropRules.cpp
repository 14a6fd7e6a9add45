/*
 * Implements the dialog's checks and disk steps without widgets. CheckCamProp walks the typed
 * fields in a fixed order and returns at the first failure, building the number messages with
 * WholeNumberProblem and RangeText. StoreCameraFiles writes the settings file first and only then
 * removes the old file and moves the caption index. Last, it asks about the old archive through
 * OldArchiveQuestion, which uses IsSameOrInside. The filesystem queries take an error_code, so a
 * path that cannot be examined yields false instead of throwing.
 */
#include "recorder/app/dialogs/CamPropRules.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "common/FilesUtils.h"
#include "common/TextUtils.h"
#include "recorder/camera/IPCam2.h"
#include "recorder/recording/CaptionIndexWriter.h"

namespace norvista {
namespace fs = std::filesystem;
namespace {

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Whether `inner` is the folder `outer` or lies inside it, links and "."
// or ".." steps resolved as far as the folders exist.
bool IsSameOrInside(const std::string& inner, const std::string& outer) {
  std::error_code ec;
  const fs::path in = fs::weakly_canonical(fs::absolute(inner, ec), ec);
  // A path that cannot be resolved counts as not inside; OldArchiveQuestion then still offers the
  // old folder for deletion.
  if (ec) return false;
  const fs::path out = fs::weakly_canonical(fs::absolute(outer, ec), ec);
  if (ec) return false;
  // Paths are compared element by element, not as text: outer "/a/b" holds inner "/a/b/c", but
  // does not hold "/a/bc".
  auto i = in.begin();
  for (auto o = out.begin(); o != out.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == in.end() || *i != *o) return false;
  }
  return true;
}

// Bounds are doubles, so they are rounded for the message: 65535.0 becomes "65535".
std::string Whole(double bound) { return IntToStr(static_cast<std::int64_t>(std::llround(bound))); }

// A whole number typed into a field: missing, not a whole number, outside
// its bound; empty when it passes.
std::string WholeNumberProblem(std::string_view typed, const TSettingBound& bound, const char* missing,
                               const char* notNumber, const std::string& outside) {
  // The field is trimmed first, so " 80 " passes as 80. The three problems are tested in order:
  // empty, not whole, then outside the bound.
  const std::string_view text = Trim(typed);
  std::int32_t value = 0;
  if (text.empty()) return missing;
  if (!TryStrToInt(text, value)) return notNumber;
  if (!bound.Holds(value)) return outside;
  return {};
}

std::string RangeText(const char* what, const TSettingBound& bound) {
  return std::string(what) + " должен быть целым числом от " + Whole(bound.min) + " до " + Whole(bound.max) + "!";
}

}  // namespace

std::string PortForProtocol(std::string_view typed, TCamProtocol from, TCamProtocol to) {
  std::int32_t port = 0;
  // Only an untouched default is replaced: "80" typed under HTTP becomes CamDefaultPort(RTSP) on a
  // switch to RTSP, while "8080" is returned as typed, untrimmed.
  if (from != to && TryStrToInt(Trim(typed), port) && port == CamDefaultPort(from))
    return std::to_string(CamDefaultPort(to));
  return std::string(typed);
}

TCamPropVerdict CheckCamProp(const TCamPropEntry& entry, const TCamPropContext& context) {
  using enum TCamPropField;
  // Every failure lands on the Connection tab unless it names another; only the recording-folder
  // failures pass Recording.
  const auto fail = [](std::string message, TCamPropField field, TCamPropTab tab = TCamPropTab::Connection) {
    return TCamPropVerdict{std::move(message), tab, field};
  };

  // The name as its file will be named.
  const std::string name(Trim(SafeFileName(entry.name)));
  if (name.empty()) return fail("Необходимо указать имя камеры!", Name);
  // Keeping the original name skips the taken test, so the camera's own file is not seen as a
  // duplicate. nameTaken is consulted only when it is set.
  if (name != context.originalName &&
      (IsFile(CameraFilePath(context.programFolder, name)) || (context.nameTaken && context.nameTaken(name)))) {
    return fail("Камера с таким именем уже существует! Задайте другое имя.", Name);
  }
  if (Trim(entry.host).empty()) return fail("Необходимо указать IP-адрес или имя хоста!", Host);
  if (std::string problem =
          WholeNumberProblem(entry.port, TCamPropBounds::Port, "Не указан порт!", "Порт должен быть целым числом!",
                             RangeText("Порт", TCamPropBounds::Port));
      !problem.empty()) {
    return fail(std::move(problem), Port);
  }
  if (Trim(entry.path).empty()) return fail("Не указан URI или указан неверный URI!", Path);
  if (std::string problem =
          WholeNumberProblem(entry.imageTimeOut, TCamPropBounds::ImageTimeOut, "Не указан таймаут!",
                             "Таймаут должен быть целым числом!", RangeText("Таймаут", TCamPropBounds::ImageTimeOut));
      !problem.empty()) {
    return fail(std::move(problem), ImageTimeOut);
  }
  // Proxy fields are checked only when the proxy is on and the protocol is HTTP; otherwise
  // whatever they hold passes.
  if (entry.useProxy && entry.protocol == TCamProtocol::HTTP) {
    if (Trim(entry.proxyHost).empty()) return fail("Необходимо указать IP-адрес или имя хоста Proxy!", ProxyHost);
    if (std::string problem = WholeNumberProblem(entry.proxyPort, TCamPropBounds::ProxyPort, "Не указан порт Proxy!",
                                                 "Порт Proxy должен быть целым числом!",
                                                 RangeText("Порт Proxy", TCamPropBounds::ProxyPort));
        !problem.empty()) {
      return fail(std::move(problem), ProxyPort);
    }
  }

  std::string dir(Trim(entry.recordDir));
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return fail("Необходимо указать имя папки для записи!", RecordDir, TCamPropTab::Recording);
  if (!IsFolder(dir)) {
    // An empty ask counts as No. After Yes the folder is created here, during the check itself,
    // before any store step runs.
    if (!context.ask || !context.ask(kCreateRecordFolderQuestion)) {
      return fail("Необходимо указать существующую папку!", RecordDir, TCamPropTab::Recording);
    }
    if (!ForceFolders(dir)) return fail("Не удалось создать папку!", RecordDir, TCamPropTab::Recording);
  }
  return {};
}

std::string CameraFilePath(const std::string& programFolder, const std::string& name) {
  return programFolder + "/" + kCameraFolder + "/" + name + kCameraFileExt;
}

std::string OldArchiveQuestion(const std::string& oldDir, const std::string& oldName, const std::string& newDir,
                               const std::string& newName) {
  const std::string oldArchive = oldDir + "/" + oldName;
  const std::string newArchive = newDir + "/" + newName;
  if (oldArchive == newArchive || IsSameOrInside(newArchive, oldArchive)) return {};
  return "Видеоархив камеры " + newName + " ранее находился в папке " + oldArchive + "." + "\n\r\n\r" +
         "Новое расположение архива " + newArchive + "." + "\n\r\n\r" + "Удалить старую папку?";
}

TStatus StoreCameraFiles(TIPCam2& camera, const std::string& programFolder, const std::string& oldName,
                         const std::string& oldDir, const std::function<bool(const std::string& question)>& ask) {
  const std::string file = CameraFilePath(programFolder, camera.CamName());
  // A camera loaded from "192.168.1.10.cam" is named "192_168_1_10": its
  // old file must go even when the name stays, or it comes back as a
  // second camera at the next start.
  const std::string oldFile = LoadedCameraFile(programFolder, oldName);
  // A failed save returns before anything is removed or asked, so the old file and archive stay as
  // they were.
  if (TStatus saved = camera.SaveToFile(file); !saved.ok()) return saved;
  // Only once the new file was written whole: the camera's settings are
  // never without a file.
  if (IsFile(file)) {
    // RemoveFile's result is ignored; a leftover old file does not turn the store into a failure.
    if (oldFile != file) RemoveFile(oldFile);
    // The caption index goes with the name, so no folder of a camera that
    // no longer exists is left behind.
    if (oldName != camera.CamName()) MoveCaptionIndex(programFolder, oldName, camera.CamName());
  }
  const std::string question = OldArchiveQuestion(oldDir, oldName, camera.RecordDir(), camera.CamName());
  // The old archive is deleted only on an explicit Yes. An empty ask deletes nothing, and the
  // result is Ok either way.
  if (!question.empty() && ask && ask(question)) DeleteTree(oldDir + "/" + oldName);
  return TStatus::Ok();
}

}  // namespace norvista
