// A row of radio buttons drawn as joined segments (model grade, reasoning).

import { useId } from "react";

export interface Segment<T extends string> {
  value: T;
  label: string;
  title: string;
}

export interface SegmentsProps<T extends string> {
  label: string;
  options: readonly Segment<T>[];
  value: T | null;
  disabled: boolean;
  onChoose: (value: T) => void;
}

export function Segments<T extends string>({
  label,
  options,
  value,
  disabled,
  onChoose,
}: SegmentsProps<T>) {
  const name = useId();
  return (
    <div className="analysis-segments" role="radiogroup" aria-label={label}>
      {options.map((option) => (
        <label
          key={option.value}
          title={option.title}
          className={option.value === value ? "checked" : undefined}
          data-disabled={disabled || undefined}
        >
          <input
            type="radio"
            name={name}
            value={option.value}
            checked={option.value === value}
            disabled={disabled}
            onChange={() => onChoose(option.value)}
          />
          {option.label}
        </label>
      ))}
    </div>
  );
}
