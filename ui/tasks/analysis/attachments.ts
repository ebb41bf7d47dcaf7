// Images attached to the next message: only image files, each up to 6 MB,
// at most four per message. Refusals are messages; the other images stay.

export const MAX_IMAGES = 4;
export const MAX_IMAGE_BYTES = 6 * 1024 * 1024;

export interface Attachment {
  name: string;
  /** A data address: "data:<type>;base64,<payload>". */
  dataUrl: string;
}

export interface ReadImages {
  images: Attachment[];
  /** The refusal to show, the last one winning; null when all were read. */
  error: string | null;
}

export const tooLargeText = (name: string) =>
  `"${name}" passa de 6 MB — reduza a imagem antes de anexar.`;

export const TOO_MANY_TEXT = `No máximo ${MAX_IMAGES} imagens por mensagem.`;

export function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("leitura falhou"));
    reader.readAsDataURL(file);
  });
}

/** The image files among `files`, read; null when none of them is an image. */
export async function readImages(
  files: readonly File[],
  read: (file: File) => Promise<string> = readDataUrl,
): Promise<ReadImages | null> {
  const images = files.filter((file) => file.type.startsWith("image/"));
  if (images.length === 0) return null;
  const result: ReadImages = { images: [], error: null };
  for (const file of images) {
    if (file.size > MAX_IMAGE_BYTES) {
      result.error = tooLargeText(file.name);
      continue;
    }
    result.images.push({ name: file.name || "imagem colada", dataUrl: await read(file) });
  }
  return result;
}

/** `added` after `current`, cut to the limit; `error` tells when some were dropped. */
export function appendImages(
  current: readonly Attachment[],
  added: readonly Attachment[],
): { images: Attachment[]; error: string | null } {
  const all = [...current, ...added];
  return all.length > MAX_IMAGES
    ? { images: all.slice(0, MAX_IMAGES), error: TOO_MANY_TEXT }
    : { images: all, error: null };
}

/** What the service receives: the Base64 part of the data address. */
export function imagePayload(image: Attachment): string {
  return image.dataUrl.slice(image.dataUrl.indexOf(",") + 1);
}
