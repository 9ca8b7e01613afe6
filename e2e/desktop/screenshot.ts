// Reads the whole X screen through xwd and decodes its pixels.
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);

export interface Screen {
  width: number;
  height: number;
  pixel(x: number, y: number): [number, number, number];
}

function channel(value: number, mask: number): number {
  if (mask === 0) return 0;
  let shift = 0;
  while (((mask >>> shift) & 1) === 0) shift++;
  const bits = (mask >>> shift).toString(2).length;
  return Math.round((((value & mask) >>> shift) * 255) / (2 ** bits - 1));
}

export function decodeXwd(buf: Buffer): Screen {
  const field = (i: number) => buf.readUInt32BE(i * 4);
  const headerSize = field(0);
  if (field(1) !== 7 || field(2) !== 2) throw new Error("not a ZPixmap XWD dump");
  const [width, height] = [field(4), field(5)];
  const littleEndian = field(7) === 0;
  const bitsPerPixel = field(11);
  const bytesPerLine = field(12);
  const [redMask, greenMask, blueMask] = [field(14), field(15), field(16)];
  const colours = field(19);
  const data = headerSize + colours * 12;
  if (bitsPerPixel !== 32 && bitsPerPixel !== 24) throw new Error(`unsupported ${bitsPerPixel} bits per pixel`);
  const bytes = bitsPerPixel / 8;
  return {
    width,
    height,
    pixel(x, y) {
      const at = data + y * bytesPerLine + x * bytes;
      const v = littleEndian ? buf.readUIntLE(at, bytes) : buf.readUIntBE(at, bytes);
      return [channel(v, redMask), channel(v, greenMask), channel(v, blueMask)];
    },
  };
}

export async function screenshot(env: NodeJS.ProcessEnv): Promise<Screen> {
  const { stdout } = await run("xwd", ["-root", "-silent"], {
    env,
    encoding: "buffer",
    maxBuffer: 64 * 1024 * 1024,
  });
  return decodeXwd(stdout);
}

export const hex = ([r, g, b]: [number, number, number]) =>
  `#${[r, g, b].map((c) => c.toString(16).padStart(2, "0")).join("")}`;
