// Pictures above 2,868 px on their longer side are drawn smaller before upload. Picked pictures
// are outside input: their pixel count is checked from the header-derived size before anything
// is drawn, and a picture the web view cannot decode (or is too large to) goes up unchanged.

export const PICTURE_MAX_SIDE = 2868;
export const JPEG_QUALITY = 0.9;
/** Larger pictures are not decoded at all (about 400 MB of pixels); they upload as picked. */
export const MAX_DECODE_PIXELS = 100_000_000;

export interface Size {
  width: number;
  height: number;
}

/** A loaded picture: its size is known, its pixels are decoded only when drawn. */
export interface LoadedPicture extends Size {
  /** The picture drawn at that size and encoded; null when encoding fails. */
  encode(width: number, height: number, type: string, quality?: number): Promise<Blob | null>;
  release(): void;
}

/** Loads a picture far enough to know its size; null when it cannot be read as a picture. */
export type PictureLoader = (file: Blob) => Promise<LoadedPicture | null>;

export function isPicture(file: { type: string }): boolean {
  return file.type.startsWith("image/");
}

const scales = (file: { type: string }) => isPicture(file) && file.type !== "image/gif";

/** The size after down-scaling: the longer side at most 2,868, each side rounded. */
export function scaledSize(width: number, height: number): Size {
  const longer = Math.max(width, height);
  if (longer <= PICTURE_MAX_SIDE) return { width, height };
  const scale = PICTURE_MAX_SIDE / longer;
  return { width: Math.round(width * scale), height: Math.round(height * scale) };
}

function usable(picture: LoadedPicture | null): picture is LoadedPicture {
  if (!picture) return false;
  const { width, height } = picture;
  const ok =
    Number.isInteger(width) &&
    Number.isInteger(height) &&
    width > 0 &&
    height > 0 &&
    width * height <= MAX_DECODE_PIXELS;
  if (!ok) picture.release();
  return ok;
}

async function load(file: Blob, loader: PictureLoader): Promise<LoadedPicture | null> {
  try {
    const picture = await loader(file);
    return usable(picture) ? picture : null;
  } catch {
    return null;
  }
}

/** The size the uploaded picture will have, or null when it cannot be decoded. */
export async function pictureSize(file: Blob, loader: PictureLoader = browserLoader): Promise<Size | null> {
  const picture = await load(file, loader);
  if (!picture) return null;
  picture.release();
  return scales(file)
    ? scaledSize(picture.width, picture.height)
    : { width: picture.width, height: picture.height };
}

/** The picture at most 2,868 px on its longer side; any other file, or any failure, gives the file itself. */
export async function downscalePicture<F extends Blob>(
  file: F,
  loader: PictureLoader = browserLoader,
): Promise<F | File> {
  if (!scales(file)) return file;
  const picture = await load(file, loader);
  if (!picture) return file;
  try {
    if (Math.max(picture.width, picture.height) <= PICTURE_MAX_SIDE) return file;
    const size = scaledSize(picture.width, picture.height);
    const type = file.type === "image/png" ? "image/png" : "image/jpeg";
    const blob = await picture
      .encode(size.width, size.height, type, type === "image/jpeg" ? JPEG_QUALITY : undefined)
      .catch(() => null);
    if (!blob || blob.size === 0) return file;
    const name = (file as Blob as File).name ?? "picture";
    const lastModified = (file as Blob as File).lastModified ?? Date.now();
    return new File([blob], name, { type: blob.type || type, lastModified });
  } finally {
    picture.release();
  }
}

/**
 * The web view's own decoder: an image element knows its size once loaded without decoding its
 * pixels (they are decoded when drawn onto the canvas).
 */
export const browserLoader: PictureLoader = (file) =>
  new Promise((resolve) => {
    const url = URL.createObjectURL(file);
    const image = new Image();
    image.decoding = "async";
    let released = false;
    const release = () => {
      if (released) return;
      released = true;
      image.removeAttribute("src");
      URL.revokeObjectURL(url);
    };
    image.onload = () =>
      resolve({
        width: image.naturalWidth,
        height: image.naturalHeight,
        release,
        async encode(width, height, type, quality) {
          const canvas = document.createElement("canvas");
          canvas.width = width;
          canvas.height = height;
          const context = canvas.getContext("2d");
          if (!context) return null;
          context.imageSmoothingQuality = "high";
          context.drawImage(image, 0, 0, width, height);
          const blob = await new Promise<Blob | null>((done) => canvas.toBlob(done, type, quality));
          // Frees the canvas's pixels now rather than at the next collection.
          canvas.width = 0;
          canvas.height = 0;
          return blob;
        },
      });
    image.onerror = () => {
      release();
      resolve(null);
    };
    image.src = url;
  });
