import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { MAX_ZOOM, MIN_ZOOM, nextZoom, ZoomContainer } from "./ZoomContainer";

afterEach(cleanup);

describe("pan and zoom", () => {
  it("clamps to 0.4..4 and rounds to two decimals", () => {
    expect(nextZoom(4, 1.25)).toBe(MAX_ZOOM);
    expect(nextZoom(0.4, 1 / 1.25)).toBe(MIN_ZOOM);
    expect(nextZoom(1, 1.1)).toBe(1.1);
    expect(nextZoom(1.1, 1.1)).toBe(1.21);
  });

  it("the + button stops at 400 % and the percentage button returns to 100 %", () => {
    render(<ZoomContainer>conteúdo</ZoomContainer>);
    const plus = screen.getByTitle("Aumentar (Ctrl + roda do mouse)");
    for (let i = 0; i < 12; i++) fireEvent.click(plus);
    const percent = screen.getByTitle("Tamanho original");
    expect(percent.textContent).toBe("400%");
    fireEvent.click(percent);
    expect(percent.textContent).toBe("100%");
    fireEvent.wheel(percent.closest(".zoom-container")!, { deltaY: -100, ctrlKey: true });
    expect(percent.textContent).toBe("110%");
  });
});
