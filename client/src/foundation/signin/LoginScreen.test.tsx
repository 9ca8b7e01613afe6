import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const sendMagicLink = vi.fn(async (_email: string) => {});

vi.mock("./api", () => ({ sendMagicLink: (email: string) => sendMagicLink(email), swapCode: vi.fn() }));
vi.mock("@tanstack/react-router", () => ({ useNavigate: () => vi.fn() }));

const { LoginScreen } = await import("./LoginScreen");

function renderScreen() {
  const client = new QueryClient({ defaultOptions: { mutations: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <LoginScreen />
    </QueryClientProvider>,
  );
  const input = screen.getByLabelText("Email address") as HTMLInputElement;
  // An e-mail field's value comes with its ends already stripped by the browser; as a text
  // field it keeps spaces and tabs, so the screen's own rule is what gets tested.
  input.type = "text";
  const button = screen.getByRole("button", { name: "Send magic link" }) as HTMLButtonElement;
  return { input, button };
}

afterEach(() => {
  cleanup();
  sendMagicLink.mockClear();
});

describe("the e-mail step", () => {
  it.each([
    ["ann@x.com", "ann@x.com"],
    [" ann@x.com ", "ann@x.com"],
    ["\tann@x.com\t", "ann@x.com"],
    ["\nann@x.com\n", "ann@x.com"],
    ["ann @x.com", null],
    ["ann@x\t.com", null],
    ["", null],
    ["   ", null],
    ["ann@x", null],
  ])("%j: the button and the request follow one rule (%j)", async (typed, sent) => {
    const { input, button } = renderScreen();
    fireEvent.change(input, { target: { value: typed } });
    expect(button.disabled).toBe(sent === null);
    // Enter in the field submits even while the button is disabled.
    fireEvent.submit(button.form as HTMLFormElement);
    if (sent === null) {
      expect(sendMagicLink).not.toHaveBeenCalled();
    } else {
      await waitFor(() => expect(sendMagicLink).toHaveBeenCalledWith(sent));
      expect(await screen.findByText(sent)).toBeTruthy();
    }
  });
});
