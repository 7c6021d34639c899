export function SensorEditor(_: { sensorId: number | null }) {
  return null;
}
