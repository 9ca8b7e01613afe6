import { deflateSync } from 'node:zlib';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, renameSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

/** Seed pictures are drawn here; clips and voice notes are made once with ffmpeg and kept in a cache. */

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(buf: Buffer): number {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Buffer): Buffer {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

export type Rgb = [number, number, number];

/** Encodes an RGB picture as PNG; `pixel` gives the colour at (x, y). */
export function encodePng(width: number, height: number, pixel: (x: number, y: number) => Rgb): Buffer {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  let o = 0;
  for (let y = 0; y < height; y++) {
    raw[o++] = 0;
    for (let x = 0; x < width; x++) {
      const [r, g, b] = pixel(x, y);
      raw[o++] = r;
      raw[o++] = g;
      raw[o++] = b;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 6 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const mix = (a: Rgb, b: Rgb, t: number): Rgb => [0, 1, 2].map((i) => Math.round(a[i]! + (b[i]! - a[i]!) * t)) as Rgb;

/** A soft gradient with a few circles: stands in for photos. */
export function photo(width: number, height: number, seed: number): Buffer {
  const palette: Rgb[] = [
    [233, 196, 106], [42, 157, 143], [38, 70, 83], [244, 162, 97], [231, 111, 81], [120, 94, 240], [255, 214, 165], [80, 130, 200],
  ];
  const a = palette[seed % palette.length]!;
  const b = palette[(seed * 3 + 2) % palette.length]!;
  const c = palette[(seed * 5 + 1) % palette.length]!;
  const circles = [0, 1, 2].map((i) => ({
    x: ((seed * 37 + i * 101) % 100) / 100 * width,
    y: ((seed * 53 + i * 67) % 100) / 100 * height,
    r: (0.1 + ((seed + i * 13) % 20) / 100) * Math.min(width, height),
  }));
  return encodePng(width, height, (x, y) => {
    let col = mix(a, b, (x / width + y / height) / 2);
    for (const k of circles) {
      const d = Math.hypot(x - k.x, y - k.y);
      if (d < k.r) col = mix(col, c, 0.55 * (1 - d / k.r) + 0.2);
    }
    return col;
  });
}

/** A square avatar: a flat colour with a lighter disc. */
export function avatar(size: number, seed: number): Buffer {
  const hue: Rgb[] = [[214, 140, 69], [94, 129, 172], [129, 161, 117], [180, 99, 122], [110, 110, 160], [200, 160, 60], [70, 140, 140], [160, 100, 60]];
  const base = hue[seed % hue.length]!;
  const light = mix(base, [255, 255, 255], 0.45);
  return encodePng(size, size, (x, y) => {
    const head = Math.hypot(x - size / 2, y - size * 0.4) < size * 0.2;
    const body = Math.hypot(x - size / 2, y - size * 1.02) < size * 0.42;
    return head || body ? light : base;
  });
}

const cacheDir = resolve(dirname(fileURLToPath(import.meta.url)), '../../data/media-cache');

let ffmpegChecked: boolean | null = null;
export function hasFfmpeg(): boolean {
  if (ffmpegChecked === null) {
    try {
      execFileSync('ffmpeg', ['-version'], { stdio: 'ignore' });
      ffmpegChecked = true;
    } catch {
      ffmpegChecked = false;
    }
  }
  return ffmpegChecked;
}

/** Makes (once) and copies a clip made by ffmpeg; answers false when ffmpeg is missing. */
function ffmpegFile(name: string, args: string[], dest: string): boolean {
  const cached = join(cacheDir, name);
  if (!existsSync(cached) || statSync(cached).size === 0) {
    if (!hasFfmpeg()) return false;
    mkdirSync(cacheDir, { recursive: true });
    const tmp = `${cached}.tmp.${process.pid}.${name.split('.').pop()}`;
    execFileSync('ffmpeg', ['-y', '-loglevel', 'error', ...args, '-fflags', '+bitexact', '-flags:v', '+bitexact', '-flags:a', '+bitexact', '-map_metadata', '-1', tmp], { stdio: 'ignore' });
    renameSync(tmp, cached);
  }
  mkdirSync(dirname(dest), { recursive: true });
  copyFileSync(cached, dest);
  return true;
}

/** A 4-second 640×360 H.264/AAC clip with a moving test pattern and a tone. */
export function videoClip(dest: string): boolean {
  return ffmpegFile(
    'clip-v1.mp4',
    ['-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=25:duration=4', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=4',
      '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-threads', '1', '-c:a', 'aac', '-b:a', '96k', '-shortest', '-movflags', '+faststart'],
    dest,
  );
}

/** An AAC voice note (m4a) of the given length with a warbling tone. */
export function voiceNote(dest: string, seconds: number, pitch: number): boolean {
  return ffmpegFile(
    `voice-${seconds}-${pitch}-v1.m4a`,
    ['-f', 'lavfi', '-i', `sine=frequency=${pitch}:duration=${seconds}`, '-af', 'tremolo=f=4:d=0.7', '-c:a', 'aac', '-b:a', '64k'],
    dest,
  );
}

export function writeFile(dest: string, data: Buffer): void {
  mkdirSync(dirname(dest), { recursive: true });
  writeFileSync(dest, data);
}
