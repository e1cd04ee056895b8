// The page's one download helper: hands a blob to the web view as a download and
// releases its object URL once the web view has had time to take it.

const RELEASE_AFTER_MS = 5000;

export function downloadBlob(blob, fileName, revokeMs = RELEASE_AFTER_MS, doc = document) {
  const url = URL.createObjectURL(blob);
  const a = doc.createElement('a');
  a.href = url;
  a.download = fileName;
  a.hidden = true;
  doc.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), revokeMs);
}
