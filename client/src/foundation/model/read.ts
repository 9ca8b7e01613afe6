// The vocabulary every service record is read with: strict where a value is needed,
// lenient where one odd value must not cost the member a whole record or list.
import { z } from "zod";

export const requiredText = z.string();

export const optionalText = z.string().nullish();

/** A JSON number, or text holding one ("12" gives 12). */
export const num = z.union([
  z.number(),
  z
    .string()
    .refine((s) => s.trim() !== "" && Number.isFinite(Number(s)), { message: "not a number" })
    .transform(Number),
]);

export const optionalNum = num.nullish();

/** A record id: read as `num` reads it, then a whole number from 1 to the largest safe integer. */
export const recordId = num.pipe(z.number().int().positive());

export const plainBool = z.boolean();

export const optionalBool = z.boolean().nullish();

function truthy(value: unknown): boolean {
  return value === true || (typeof value === "number" && value !== 0) || value === "1" || value === "true";
}

/** Anything: true for true, non-zero numbers, "1" and "true"; false otherwise, null included. */
export function flag(fallback?: boolean) {
  return z
    .unknown()
    .optional()
    .transform((value) => (value === undefined && fallback !== undefined ? fallback : truthy(value)));
}

export const list = <T extends z.ZodType>(item: T) => z.array(item);

/** Never fails: a non-array is empty, elements that fail are dropped. */
export function lenientList<T extends z.ZodType>(item: T) {
  return z
    .unknown()
    .optional()
    .transform((value): z.output<T>[] => {
      if (!Array.isArray(value)) return [];
      const kept: z.output<T>[] = [];
      for (const element of value) {
        const read = item.safeParse(element);
        if (read.success) kept.push(read.data);
      }
      return kept;
    });
}

/** Only the declared members are kept. */
export const closedRecord = <S extends z.ZodRawShape>(shape: S) => z.object(shape);

/** Declared members are checked; the rest are kept as they are. */
export const openRecord = <S extends z.ZodRawShape>(shape: S) => z.looseObject(shape);

/** A member that fails its check takes the fallback instead of failing the record. */
export function withFallback<T extends z.ZodType>(schema: T, fallback: z.output<T>) {
  return schema.catch(fallback);
}
